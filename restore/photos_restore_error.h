#pragma once

#include "core/case_error.h"

#include <QString>

namespace quillborn {

enum class PhotosRestoreErrorCase { manifestInvalid, writeFailed, noManifest, noPhotosFolder };

// Why a Photos restore could not be carried out (the resources' own download
// failures become warnings of the summary instead).
class PhotosRestoreError : public CaseError<PhotosRestoreError, PhotosRestoreErrorCase> {
public:
    // `text`: the manifest validation's own text.
    static PhotosRestoreError manifestInvalid(QString text) { return {Case::manifestInvalid, std::move(text)}; }
    // `path`: the local file that could not be created or opened.
    static PhotosRestoreError writeFailed(QString path) { return {Case::writeFailed, std::move(path)}; }
    static PhotosRestoreError noManifest() { return {Case::noManifest, {}}; }
    static PhotosRestoreError noPhotosFolder() { return {Case::noPhotosFolder, {}}; }

    // The validation text or the local path; empty for the other cases.
    const QString& detail() const { return detail_; }

    QString description() const;

    friend bool operator==(const PhotosRestoreError& a, const PhotosRestoreError& b) {
        return a.kind() == b.kind() && a.detail_ == b.detail_;
    }

private:
    PhotosRestoreError(Case kind, QString detail) : CaseError(kind), detail_(std::move(detail)) { describe(); }

    QString detail_;
};

}  // namespace quillborn
