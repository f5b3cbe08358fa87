#include "InstanceTable.h"

#include <new>

#include "ClipCtrl.h"
#include "ConvertTask.h"

namespace {
platform::Handle ToHandle(TarquoInstance h) { return reinterpret_cast<platform::Handle>(h); }
}  // namespace

InstanceTable& InstanceTable::Get() {
    // Kept for the process's life: unloading the library destroys no instance. Instances a host
    // left alive at exit would otherwise be finished by static destructors, after the libraries
    // and threads they use may be gone; the last Tarquo_FiniLib is what destroys them.
    alignas(InstanceTable) static unsigned char storage[sizeof(InstanceTable)];
    static InstanceTable* const table = ::new (storage) InstanceTable;
    return *table;
}

TarquoInstance InstanceTable::Add(int taskType, std::shared_ptr<void> object) {
    auto entry = std::make_shared<InstanceEntry>(InstanceEntry{taskType, std::move(object)});
    return reinterpret_cast<TarquoInstance>(table_.Insert(std::move(entry)));
}

int InstanceTable::Remove(TarquoInstance h, InstanceEntry& out) {
    auto entry = table_.Remove(ToHandle(h));
    if (!entry) return TARQUO_ERR_NOT_FOUND;
    out = std::move(*entry);
    return TARQUO_OK;
}

void InstanceTable::FreeAll() {
    auto lock = table_.Lock();
    // Destroyed under the lock: no engine thread ever takes it, so the destructors may join
    // their threads here without a deadlock.
    table_.RemoveAllLocked().clear();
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
