#include "platform/VideoTarget.h"

namespace platform {

namespace {
HandleTable<const VideoTarget>& Targets() {
    static HandleTable<const VideoTarget> table(HandleKind::VideoTarget);
    return table;
}
}  // namespace

Handle RegisterVideoTarget(const VideoTarget& target) {
    return Targets().Insert(std::make_shared<const VideoTarget>(target));
}

bool UnregisterVideoTarget(Handle h) { return Targets().Remove(h) != nullptr; }

std::shared_ptr<const VideoTarget> FindVideoTarget(Handle h) { return Targets().Find(h); }

}  // namespace platform
