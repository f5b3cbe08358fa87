#pragma once
// The process-wide table of engine instances: handle -> (task type, object), under one lock.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Tarquo.h"
#include "platform/HandleTable.h"

class CClipCtrl;

struct InstanceEntry {
    int taskType = -1;
    std::shared_ptr<void> object;  // destroys the object by its real type
    // What the host's free tells the object before the table lets go of it (may be empty).
    std::function<void()> letGo;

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

    // Enters a new object; returns its handle, or null when the table is full. letGo runs at
    // the host's free of it, on the freeing thread.
    TarquoInstance Add(int taskType, std::shared_ptr<void> object, std::function<void()> letGo = {});
    // Removes h and destroys its object on the calling thread, outside the table lock. When an
    // export on another thread still holds the object, the last one to let go does not destroy
    // it: that thread may be one of the object's own, which its destructor joins. A thread of
    // its own destroys it then. Its letGo runs first, so that the host hears no more of it.
    // A null or unknown handle gives TARQUO_ERR_NOT_FOUND.
    int Free(TarquoInstance h);
    // Empties the table, destroys every instance in the same way, and returns once no object
    // is still being destroyed elsewhere.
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
    // The owner's last reference went away: destroy now when a free asked for it, else on a
    // thread of its own.
    void Retire(std::shared_ptr<void> object);

    platform::HandleTable<InstanceEntry> table_;
    std::mutex retireLock_;  // guards retiring_
    std::condition_variable retired_;
    int retiring_ = 0;  // objects being destroyed on threads of their own
};
