#pragma once
// Where the programs keep their per-user named objects (lock files), and how the names carry
// the user id so that nothing is shared between users.
#include <string>

// $XDG_RUNTIME_DIR, else a private folder /tmp/KorvanMorla-<uid> (mode 0700, created when
// missing). Empty when no private folder can be had.
std::string RuntimeDir();

// base + "-" + the real user id.
std::string PerUserName(const std::string& base);

// RuntimeDir() + "/" + PerUserName(base); empty without a runtime folder.
std::string RuntimeFilePath(const std::string& base);
