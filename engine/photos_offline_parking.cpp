/*
 * Keeps the network state, the active pass, the pending debounce and the owed catch-up in step as
 * events arrive. networkDown opens a debounce, debounceFired turns it into a park, and the
 * network's return, a pass's start or end, or a teardown cancels it through clearPending. The
 * owner must carry out each returned Action, since nothing here runs a timer or stops a pass.
 */
#include "engine/photos_offline_parking.h"

namespace quillborn {

PhotosOfflineParking::Action PhotosOfflineParking::clearPending() {
    if (pendingParkGeneration_) {
        pendingParkGeneration_.reset();
        return Action::cancelParkDebounce();
    }
    return Action::none();
}

PhotosOfflineParking::Action PhotosOfflineParking::networkDown() {
    isOnline_ = false;
    if (!activePassId_) {
        return Action::none();
    }
    offlineAffectedActivePass_ = true;
    // A repeated report must not push the first timer's deadline back.
    if (pendingParkGeneration_) {
        return Action::none();
    }
    ++debounceGeneration_;  // unsigned: wraps
    pendingParkGeneration_ = debounceGeneration_;
    return Action::scheduleParkDebounce(debounceGeneration_);
}

PhotosOfflineParking::Action PhotosOfflineParking::networkUp() {
    isOnline_ = true;
    return clearPending();
}

PhotosOfflineParking::Action PhotosOfflineParking::debounceFired(std::uint64_t generation) {
    // After down, up, down within one pass, starting from generation 0, the pending number is 2,
    // so the first timer's 1 is ignored.
    if (!pendingParkGeneration_ || *pendingParkGeneration_ != generation) {
        return Action::none();
    }
    pendingParkGeneration_.reset();
    catchupNeeded_ = true;
    // A debounce is pending only while a pass is active.
    return Action::parkPass(activePassId_.value_or(QUuid()));
}

PhotosOfflineParking::Action PhotosOfflineParking::passStarted(QUuid passId) {
    activePassId_ = passId;
    offlineAffectedActivePass_ = !isOnline_;
    return clearPending();
}

PhotosOfflineParking::Action PhotosOfflineParking::passEnded(QUuid passId, PassOutcome outcome) {
    // A late end of an earlier pass must not clear the current one.
    if (!activePassId_ || *activePassId_ != passId) {
        return Action::none();
    }
    activePassId_.reset();
    offlineAffectedActivePass_ = false;
    switch (outcome) {
    case PassOutcome::completed:
        catchupNeeded_ = false;
        break;
    case PassOutcome::parkedForOffline:
        catchupNeeded_ = true;
        break;
    // Neither outcome touches the catch-up flag, so a debt from an earlier park stays.
    case PassOutcome::failed:
    case PassOutcome::userCancelled:
        break;
    }
    return clearPending();
}

void PhotosOfflineParking::offlineStartRejected() {
    catchupNeeded_ = true;
}

PhotosOfflineParking::Action PhotosOfflineParking::teardown() {
    // isOnline_ is kept, as dropping the work says nothing about the network.
    activePassId_.reset();
    offlineAffectedActivePass_ = false;
    catchupNeeded_ = false;
    return clearPending();
}

}  // namespace quillborn
