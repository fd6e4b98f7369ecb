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
    if (stored != PhotoAccessStatus::notDetermined) {
        then(stored);
        return;
    }
    waiting_.append(std::move(then));
    if (waiting_.size() == 1) {
        emit askingChanged();
    }
}

void PhotoAccessRequest::answer(bool allowed) {
    if (waiting_.isEmpty()) {
        return;
    }
    const PhotoAccessStatus status = allowed ? PhotoAccessStatus::authorized : PhotoAccessStatus::denied;
    if (!file_.write(status)) {
        static const log::Logger logger{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
        logger.error(QStringLiteral("Could not store the photo library access at %1"), {file_.path()});
    }
    const QList<std::function<void(PhotoAccessStatus)>> waiting = std::exchange(waiting_, {});
    emit askingChanged();
    for (const auto& then : waiting) {
        then(status);
    }
}

}  // namespace quillborn::ui
