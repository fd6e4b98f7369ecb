#pragma once

// Decides when a running Photos pass is parked because the network stayed
// away, and when a catch-up pass is owed. A pure state machine: each call
// updates the value and returns the Action its owner must carry out; the
// owner runs the debounce timer and stops or starts passes.
//
//   passStarted -> networkDown (scheduleParkDebounce n) -> timer fires ->
//   debounceFired(n) (parkPass; catch-up owed) -> passEnded(parkedForOffline)
//   -> networkUp -> shouldRunCatchup() -> the owner starts a catch-up pass
//
// A generation number makes a late timer harmless: a debounce that was
// cancelled and fires anyway no longer matches the pending generation.

#include <QUuid>
#include <cstdint>
#include <optional>

namespace quillborn {

class PhotosOfflineParking {
public:
    enum class PassOutcome { completed, parkedForOffline, failed, userCancelled };

    struct Action {
        enum class Case { scheduleParkDebounce, parkPass, none, cancelParkDebounce };
        Case actionCase = Case::none;
        std::uint64_t generation = 0;  // scheduleParkDebounce
        QUuid passId;                  // parkPass

        static Action scheduleParkDebounce(std::uint64_t generation) {
            return {Case::scheduleParkDebounce, generation, {}};
        }
        static Action parkPass(QUuid passId) { return {Case::parkPass, 0, passId}; }
        static Action none() { return {}; }
        static Action cancelParkDebounce() { return {Case::cancelParkDebounce, 0, {}}; }
        friend bool operator==(const Action&, const Action&) = default;
    };

    PhotosOfflineParking() = default;

    Action networkDown();
    Action networkUp();
    Action debounceFired(std::uint64_t generation);
    Action passStarted(QUuid passId);
    Action passEnded(QUuid passId, PassOutcome outcome);
    void offlineStartRejected();
    // The owner drops all Photos work (sign-out, registration gone, wipe).
    Action teardown();

    bool isOnline() const { return isOnline_; }
    const std::optional<QUuid>& activePassId() const { return activePassId_; }
    bool offlineAffectedActivePass() const { return offlineAffectedActivePass_; }
    bool catchupNeeded() const { return catchupNeeded_; }
    bool shouldRunCatchup() const { return catchupNeeded_ && isOnline_ && !activePassId_; }

    friend bool operator==(const PhotosOfflineParking&, const PhotosOfflineParking&) = default;

private:
    Action clearPending();

    bool isOnline_ = true;
    std::optional<QUuid> activePassId_;
    bool offlineAffectedActivePass_ = false;
    bool catchupNeeded_ = false;
    std::uint64_t debounceGeneration_ = 0;  // wraps at 2^64
    std::optional<std::uint64_t> pendingParkGeneration_;
};

}  // namespace quillborn
