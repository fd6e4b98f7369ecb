/*
 * Answers access requests from the stored status, or parks their callbacks in waiting_ while the
 * question is open. answer() and dismiss() both end in finish(), which closes the question and
 * hands one status to the parked callbacks.
 */
#include "ui/components/photo_access.h"

#include "core/log.h"

namespace quillborn::ui {

bool allowsReading(PhotoAccessStatus status) {
    return status == PhotoAccessStatus::authorized || status == PhotoAccessStatus::limited;
}

bool isRefused(PhotoAccessStatus status) {
    return status == PhotoAccessStatus::denied || status == PhotoAccessStatus::restricted;
}

PhotoAccessRequest::PhotoAccessRequest(QString statusFile, QObject* parent)
    : QObject(parent), file_(std::move(statusFile)) {}

void PhotoAccessRequest::request(std::function<void(PhotoAccessStatus)> then) {
    const PhotoAccessStatus stored = status();
    // While the question is open even a decided status is not used: the user may be about to
    // change it, so the callback waits for the outcome.
    if (stored != PhotoAccessStatus::notDetermined && !asking_) {
        then(stored);
        return;
    }
    waiting_.append(std::move(then));
    askAgain();
}

void PhotoAccessRequest::askAgain() {
    if (asking_) {
        return;
    }
    asking_ = true;
    emit askingChanged();
}

void PhotoAccessRequest::answer(bool allowed) {
    if (!asking_) {
        return;
    }
    const PhotoAccessStatus status = allowed ? PhotoAccessStatus::authorized : PhotoAccessStatus::denied;
    if (!file_.write(status)) {
        static const log::Logger logger{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
        logger.error(QStringLiteral("Could not store the photo library access at %1"), {file_.path()});
    }
    emit statusChanged();
    finish(status);
}

void PhotoAccessRequest::dismiss() {
    if (asking_) {
        finish(status());
    }
}

void PhotoAccessRequest::finish(PhotoAccessStatus status) {
    asking_ = false;
    // Emptied before the callbacks run, so one that calls request() again adds to a fresh list and
    // does not disturb this loop.
    const QList<std::function<void(PhotoAccessStatus)>> waiting = std::exchange(waiting_, {});
    emit askingChanged();
    for (const auto& then : waiting) {
        then(status);
    }
}

}  // namespace quillborn::ui
