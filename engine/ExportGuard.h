#pragma once
// The C boundary: every export runs its body through GuardExport, so that no C++ exception
// (a failed allocation inside a container, a thread that cannot be made) reaches the caller.
#include <exception>
#include <new>
#include <system_error>

#include "EngineLog.h"
#include "Tarquo.h"

template <typename Body>
int GuardExport(const char* name, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        WriteEngineLog("Tarquo", name, __FILE__, __LINE__, TARQUO_LOG_ERROR, "%s: out of memory.", name);
        return TARQUO_ERR_NOMEM;
    } catch (const std::system_error& e) {
        WriteEngineLog("Tarquo", name, __FILE__, __LINE__, TARQUO_LOG_ERROR, "%s: %s.", name, e.what());
        return TARQUO_ERR_THREAD;
    } catch (const std::exception& e) {
        WriteEngineLog("Tarquo", name, __FILE__, __LINE__, TARQUO_LOG_ERROR, "%s: %s.", name, e.what());
        return TARQUO_FAIL;
    } catch (...) {
        return TARQUO_FAIL;
    }
}
