#pragma once

// Plans a Photos export from a validated manifest, before anything is
// downloaded: every album that can be placed becomes a folder (nested as the
// albums are), its assets are exported into it, assets in no placed album go
// to "All Photos/<year>/<year>-<month>" by their creation date in UTC (or
// "All Photos/Odaterat"), and every resource becomes one file named after its
// library file name, made safe and unique within its folder. Pure: it reads
// only its argument and never fails; what it cannot place becomes a warning.

#include "persistence/photos_manifest.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quillborn {

struct PhotosRestoreJob {
    QString sourceFilename;      // the file's name in the reserved server folder
    QString exportRelativePath;  // a directory of the plan + "/" + a unique name

    friend bool operator==(const PhotosRestoreJob&, const PhotosRestoreJob&) = default;
};

struct PhotosRestorePlan {
    QList<PhotosRestoreJob> jobs;  // album jobs by album id, then the unsorted assets by key
    QStringList directories;       // each once, a parent before its children
    QStringList warnings;          // one per dropped album, by album id

    friend bool operator==(const PhotosRestorePlan&, const PhotosRestorePlan&) = default;
};

struct PhotosRestorePlanner {
    static const QString unsortedFolder;  // "All Photos"
    static const QString undatedFolder;   // "Odaterat"

    static PhotosRestorePlan plan(const PhotosManifest::Validated& manifest);

    // One file or folder name made safe: "/", ":" and control characters
    // become "_", blanks are trimmed, and "", "." or ".." become "_".
    static QString sanitizeComponent(const QString& text);
};

}  // namespace quillborn
