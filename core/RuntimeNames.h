#pragma once
// Where the programs keep their per-user named objects (lock files), and how the names carry
// the user id so that nothing is shared between users.
#include <string>

// $XDG_RUNTIME_DIR when it is a folder of this user's that nobody else may write (not a link),
// else a private folder /tmp/KorvanMorla-<uid> (mode 0700, created when missing, checked the
// same way). Empty when no private folder can be had.
std::string RuntimeDir();

// base + "-" + the real user id.
std::string PerUserName(const std::string& base);

// RuntimeDir() + "/" + PerUserName(base); empty without a runtime folder.
std::string RuntimeFilePath(const std::string& base);

// Opens (with O_CREAT: creates, mode 0600) a file of the runtime folder without following a
// link, and refuses one that is not a plain file of this user's closed to others. The
// descriptor (close-on-exec), or -1 with errno set (EACCES for a refused file).
int OpenRuntimeFile(const std::string& path, int flags);
