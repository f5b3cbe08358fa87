#pragma once
// Generation-checked handle tables: the Linux stand-in for the way Windows validates
// window, bitmap and other handles. A handle packs a kind tag, a slot and the slot's
// generation; freeing bumps the generation, so a freed handle never matches again,
// and a slot whose generation would wrap is retired rather than reused. Handle 0 is
// never issued. All members are thread-safe.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

using Handle = std::uintptr_t;

enum class HandleKind : std::uint8_t { VideoTarget = 1, Bitmap = 2, EngineInstance = 3, EngineSoundCheck = 4 };

template <typename T>
class HandleTable {
public:
    explicit HandleTable(HandleKind kind) : kind_(kind) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Issues a handle for obj. Returns 0 (issues nothing) for a null object or a full table.
    Handle Insert(std::shared_ptr<T> obj) {
        std::lock_guard lock(mutex_);
        return InsertLocked(std::move(obj));
    }

    // The object behind h, or null for a handle that was freed, never issued or is of another kind.
    std::shared_ptr<T> Find(Handle h) const {
        std::lock_guard lock(mutex_);
        return FindLocked(h);
    }

    // Removes h and hands its object back (null when h is not live). The object dies with
    // the last reference, which lets a caller destroy it after releasing the lock.
    std::shared_ptr<T> Remove(Handle h) {
        std::lock_guard lock(mutex_);
        return RemoveLocked(h);
    }

    // Removes every entry; the objects come back in issue order of their slots.
    std::vector<std::shared_ptr<T>> RemoveAll() {
        std::lock_guard lock(mutex_);
        return RemoveAllLocked();
    }

    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return live_;
    }

    // For callers that must keep the table locked across a whole operation: take Lock()
    // and use the *Locked members while holding it.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock(mutex_); }

    Handle InsertLocked(std::shared_ptr<T> obj) {
        if (!obj) return 0;
        std::uint32_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots) return 0;
            slot = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        slots_[slot].obj = std::move(obj);
        ++live_;
        return Pack(slot, slots_[slot].generation);
    }

    std::shared_ptr<T> FindLocked(Handle h) const {
        std::uint32_t slot;
        return Decode(h, slot) ? slots_[slot].obj : nullptr;
    }

    std::shared_ptr<T> RemoveLocked(Handle h) {
        std::uint32_t slot;
        return Decode(h, slot) ? RemoveSlot(slot) : nullptr;
    }

    std::vector<std::shared_ptr<T>> RemoveAllLocked() {
        std::vector<std::shared_ptr<T>> out;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].obj) out.push_back(RemoveSlot(static_cast<std::uint32_t>(i)));
        return out;
    }

private:
    static constexpr unsigned kSlotBits = 24;
    static constexpr unsigned kGenBits = 32;
    static constexpr std::size_t kMaxSlots = (std::size_t{1} << kSlotBits) - 1;
    static_assert(sizeof(Handle) == 8, "handles need 64 bits");

    struct Slot {
        std::shared_ptr<T> obj;
        std::uint32_t generation = 1;
    };

    Handle Pack(std::uint32_t slot, std::uint32_t gen) const {
        return (Handle{static_cast<std::uint8_t>(kind_)} << (kSlotBits + kGenBits)) |
               (Handle{gen} << kSlotBits) | Handle{slot};
    }

    bool Decode(Handle h, std::uint32_t& slot) const {
        if ((h >> (kSlotBits + kGenBits)) != static_cast<std::uint8_t>(kind_)) return false;
        slot = static_cast<std::uint32_t>(h & ((Handle{1} << kSlotBits) - 1));
        const auto gen = static_cast<std::uint32_t>(h >> kSlotBits);
        return slot < slots_.size() && slots_[slot].obj && slots_[slot].generation == gen;
    }

    std::shared_ptr<T> RemoveSlot(std::uint32_t slot) {
        auto obj = std::move(slots_[slot].obj);
        slots_[slot].obj.reset();
        --live_;
        // A slot whose generation would wrap is retired, so no handle value ever comes back.
        if (++slots_[slot].generation != 0) free_.push_back(slot);
        return obj;
    }

    const HandleKind kind_;
    mutable std::mutex mutex_;  // guards slots_, free_, live_
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

}  // namespace platform
