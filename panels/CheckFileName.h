#pragma once
#include <QString>

// The skin text key of what is wrong with a file name ("str_msg_nameempty", "str_msg_namelong",
// "str_msg_namechar"); empty when the name can be used.
QString CheckFileName(const QString& name);
