#pragma once
// Per-user folders of the XDG layout. None of these create anything.
#include <string>

#include "platform/Export.h"

namespace platform {

// ${XDG_STATE_HOME:-~/.local/state}
PLATFORM_API std::string StateDir();
// The user's documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents.
PLATFORM_API std::string DocumentsDir();
// The folder of the running program (from /proc/self/exe), no trailing separator.
PLATFORM_API std::string ProgramDir();
// $HOME, else the password database's home of the user.
PLATFORM_API std::string HomeDir();

}  // namespace platform
