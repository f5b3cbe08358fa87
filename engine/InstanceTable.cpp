#include "InstanceTable.h"

#include <new>
#include <system_error>
#include <thread>

#include "ClipCtrl.h"
#include "ConvertTask.h"
#include "EngineLog.h"

namespace {
platform::Handle ToHandle(TarquoInstance h) { return reinterpret_cast<platform::Handle>(h); }

// Set while Free or FreeAll lets go of the table's references: a last reference dropped there
// is the host's own free, on a thread that is none of the object's.
thread_local bool t_freeing = false;

struct FreeingScope {
    const bool outer = t_freeing;
    FreeingScope() { t_freeing = true; }
    ~FreeingScope() { t_freeing = outer; }
};
}  // namespace

InstanceTable& InstanceTable::Get() {
    // Kept for the process's life: unloading the library destroys no instance. Instances a host
    // left alive at exit would otherwise be finished by static destructors, after the libraries
    // and threads they use may be gone; the last Tarquo_FiniLib is what destroys them.
    alignas(InstanceTable) static unsigned char storage[sizeof(InstanceTable)];
    static InstanceTable* const table = ::new (storage) InstanceTable;
    return *table;
}

TarquoInstance InstanceTable::Add(int taskType, std::shared_ptr<void> object, std::function<void()> letGo) {
    if (!object) return nullptr;
    // The references the table and the exports share end in Retire, which owns the object.
    void* raw = object.get();
    std::shared_ptr<void> shared(raw, [this, owner = std::move(object)](void*) mutable { Retire(std::move(owner)); });
    auto entry = std::make_shared<InstanceEntry>(InstanceEntry{taskType, std::move(shared), std::move(letGo)});
    return reinterpret_cast<TarquoInstance>(table_.Insert(std::move(entry)));
}

void InstanceTable::Retire(std::shared_ptr<void> object) {
    if (t_freeing) return;  // destroyed here, by the host's free
    {
        std::lock_guard lock(retireLock_);
        ++retiring_;
    }
    auto done = [this] {
        std::lock_guard lock(retireLock_);
        if (--retiring_ == 0) retired_.notify_all();
    };
    try {
        std::thread([object = std::move(object), done]() mutable {
            object.reset();
            done();
        }).detach();
    } catch (const std::system_error& e) {
        // The object went with the failed thread's copy of the task, here.
        TQ_LOG(TARQUO_LOG_ERROR, "start instance free thread error(%d).", e.code().value());
        done();
    }
}

int InstanceTable::Free(TarquoInstance h) {
    FreeingScope freeing;
    std::shared_ptr<InstanceEntry> entry = table_.Remove(ToHandle(h));
    if (!entry) return TARQUO_ERR_NOT_FOUND;
    // An export still running elsewhere may keep the object a while: the host, which may free
    // what its callbacks use once this returns, hears no more of it.
    if (entry->letGo) entry->letGo();
    return TARQUO_OK;
}

void InstanceTable::FreeAll() {
    {
        FreeingScope freeing;
        // Destroyed outside the lock: a callback on a thread the destructors join may be
        // inside an export that looks its handle up.
        table_.RemoveAll().clear();
    }
    std::unique_lock lock(retireLock_);
    retired_.wait(lock, [this] { return retiring_ == 0; });
}

int InstanceTable::Lookup(TarquoInstance h, unsigned mask, InstanceEntry& out) const {
    if (!h) return TARQUO_ERR_PARAM;
    auto entry = table_.Find(ToHandle(h));
    if (!entry) return TARQUO_ERR_NOT_FOUND;
    if (entry->taskType < 0 || entry->taskType > 2 || !(mask & TaskBit(entry->taskType))) return TARQUO_ERR_UNSUPPORTED;
    out = *entry;
    return TARQUO_OK;
}

int InstanceTable::LookupLocked(TarquoInstance h, unsigned mask, InstanceEntry& out,
                                std::unique_lock<std::mutex>& lock) const {
    if (!h) return TARQUO_ERR_PARAM;
    std::unique_lock held = table_.Lock();
    auto entry = table_.FindLocked(ToHandle(h));
    if (!entry) return TARQUO_ERR_NOT_FOUND;
    if (entry->taskType < 0 || entry->taskType > 2 || !(mask & TaskBit(entry->taskType))) return TARQUO_ERR_UNSUPPORTED;
    out = *entry;
    lock = std::move(held);
    return TARQUO_OK;
}

int InstanceTable::PlayerOf(const InstanceEntry& entry, CClipCtrl*& player) {
    player = nullptr;
    switch (entry.taskType) {
        case TARQUO_TASK_PLAY: player = entry.As<CClipCtrl>(); break;
        case TARQUO_TASK_CONVERT: player = entry.As<CConvertTask>()->GetPlayer(); break;
        default: return TARQUO_ERR_UNSUPPORTED;
    }
    return player ? TARQUO_OK : TARQUO_ERR_NO_OBJECT;
}
