/*
 * Maps each kind of restore error to a one-line English text, adding the stored detail only for
 * the two kinds that carry one.
 */
#include "restore/photos_restore_error.h"

namespace quillborn {

QString PhotosRestoreError::description() const {
    switch (kind()) {
    case Case::manifestInvalid:
        return QStringLiteral("Photos manifest invalid: ") + detail_;
    case Case::writeFailed:
        return QStringLiteral("Cannot write local file: ") + detail_;
    case Case::noManifest:
        return QStringLiteral("No Photos manifest for this computer on the server");
    case Case::noPhotosFolder:
        return QStringLiteral("No Photos folder for this computer on the server");
    }
    // Reached only with a kind outside the four cases.
    return {};
}

}  // namespace quillborn
