#pragma once
// Whether the media engine's library is in this process, asked of the dynamic loader itself.
#include <dlfcn.h>

namespace testsupport {

inline bool EngineLibraryLoaded() {
    void* library = dlopen("libTarquo.so", RTLD_LAZY | RTLD_NOLOAD);
    if (library) dlclose(library);
    return library != nullptr;
}

}  // namespace testsupport
