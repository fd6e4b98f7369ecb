/*
 * Maps failure kinds to their text form and back, and derives the share of enumerated ids that
 * were unknown.
 */
#include "photos/photos_pass_results.h"

namespace quillborn {

QString rawValue(PhotosAssetFailure::Kind kind) {
    switch (kind) {
    case PhotosAssetFailure::Kind::readFailed:
        return QStringLiteral("readFailed");
    case PhotosAssetFailure::Kind::uploadFailed:
        return QStringLiteral("uploadFailed");
    }
    return {};
}

// Compares against rawValue, so both directions share one spelling; other text, including a
// different letter case, gives nullopt.
std::optional<PhotosAssetFailure::Kind> photosAssetFailureKindFromRaw(const QString& text) {
    for (auto kind : {PhotosAssetFailure::Kind::readFailed, PhotosAssetFailure::Kind::uploadFailed}) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

double PhotosReconcileObservation::localIdChurnRatio() const {
    return enumeratedCount > 0 ? double(unknownLocalIdCount) / double(enumeratedCount) : 0.0;
}

}  // namespace quillborn
