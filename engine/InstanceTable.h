#pragma once
// The process-wide table of engine instances: handle -> (task type, object), under one lock.
#include <memory>

#include "Tarquo.h"
#include "platform/HandleTable.h"

class CClipCtrl;

struct InstanceEntry {
    int taskType = -1;
    std::shared_ptr<void> object;  // destroys the object by its real type

    template <typename T>
    T* As() const { return static_cast<T*>(object.get()); }
};

// Task-type masks for the lookups.
constexpr unsigned TaskBit(int type) { return 1u << type; }
constexpr unsigned kPlayOnly = TaskBit(TARQUO_TASK_PLAY);
constexpr unsigned kRecorderOnly = TaskBit(TARQUO_TASK_SCRNCAP);
constexpr unsigned kConverterOnly = TaskBit(TARQUO_TASK_CONVERT);
constexpr unsigned kPlayOrConverter = kPlayOnly | kConverterOnly;
constexpr unsigned kRecorderOrConverter = kRecorderOnly | kConverterOnly;
constexpr unsigned kAnyTask = kPlayOnly | kRecorderOnly | kConverterOnly;

class InstanceTable {
public:
    static InstanceTable& Get();

    // Enters a new object; returns its handle, or null when the table is full.
    TarquoInstance Add(int taskType, std::shared_ptr<void> object);
    // Removes h; the entry comes back so the caller can destroy it outside the lock.
    // A null or unknown handle gives TARQUO_ERR_NOT_FOUND.
    int Remove(TarquoInstance h, InstanceEntry& out);
    // Empties the table and destroys every instance while the lock is held.
    void FreeAll();

    // The handle check of the instance exports: null 2, absent 3, task type outside mask 7.
    // The lock is held for the lookup only; the returned entry keeps the object alive.
    int Lookup(TarquoInstance h, unsigned mask, InstanceEntry& out) const;

    // The same check for the exports that keep the table locked for their whole work
    // (run, stop). On success `lock` holds the table lock.
    int LookupLocked(TarquoInstance h, unsigned mask, InstanceEntry& out, std::unique_lock<std::mutex>& lock) const;

    // For the exports that act on the clip list: a player's own CClipCtrl, or a converter's
    // inner player (5 when the converter has none).
    static int PlayerOf(const InstanceEntry& entry, CClipCtrl*& player);

private:
    InstanceTable() : table_(platform::HandleKind::EngineInstance) {}
    platform::HandleTable<InstanceEntry> table_;
};
