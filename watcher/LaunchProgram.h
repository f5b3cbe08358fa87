#pragma once
// Starts a program with one argument word (none when empty) without a shell and without
// waiting for it. Returns 0, as the callers ignore the result.
#include <QString>

int LaunchProgram(const QString& path, const QString& word);
