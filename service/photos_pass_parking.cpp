// The offline parking of a Photos pass: the pending 30 s park decision and
// the cancel of a pass the network left behind. The state machine itself is
// the engine's PhotosOfflineParking; this applies what it decides.

#include "service/photos_passes.h"

namespace quillborn {

void PhotosPasses::applyParkingAction(PhotosOfflineParking::Action action) {
    using Case = PhotosOfflineParking::Action::Case;
    switch (action.actionCase) {
    case Case::scheduleParkDebounce: {
        parkDebounceTask_.cancel();
        const Weak weak = side_.watch(this);
        Clock* clock = side_.seams.clock;
        const std::uint64_t generation = action.generation;
        parkDebounceTask_ = SharedTask<void>::start(
            [weak, clock, generation](CancellationToken token) { return parkDebounce(weak, clock, generation, token); },
            CancellationToken::none());
        break;
    }
    case Case::parkPass:
        side_.log.notice(QStringLiteral("Offline sustained %1s — parking Photos pass"),
                         {log::pub(qint64(kParkDebounce.count()))});
        photosCancelledForOffline_ = true;
        cancelCurrent();
        break;
    case Case::none:
        break;
    case Case::cancelParkDebounce:
        parkDebounceTask_.cancel();
        parkDebounceTask_ = SharedTask<void>();
        break;
    }
}

QCoro::Task<void> PhotosPasses::parkDebounce(Weak weak, Clock* clock, std::uint64_t generation,
                                             CancellationToken token) {
    co_await clock->sleep(kParkDebounce, token);
    const std::shared_ptr<PhotosPasses> self = weak.lock();
    if (!self || token.isCancelled()) {
        co_return;
    }
    self->parkDebounceTask_ = SharedTask<void>();
    self->applyParkingAction(self->parking_.debounceFired(generation));
}

}  // namespace quillborn
