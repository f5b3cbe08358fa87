#pragma once
// Starts a program with one argument word (none when empty) without a shell and without
// waiting for it. Returns 0, as the callers ignore the result; *pid (when given) receives the
// started process's id, 0 when it did not start.
#include <QString>

int LaunchProgram(const QString& path, const QString& word, qint64* pid = nullptr);
