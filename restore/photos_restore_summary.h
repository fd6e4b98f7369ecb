#pragma once

#include <QStringList>

namespace quillborn {

// The running counts of a Photos export, reported after every resource and
// returned at its end.
struct PhotosRestoreSummary {
    int filesWritten = 0;         // first placements plus successful copies
    int resourcesDownloaded = 0;  // resources downloaded and placed at their first export path
    int missingResources = 0;     // exported files skipped because their resource is not on the server
    // The plan's warnings, then one per skipped resource, failed download or
    // failed copy, in the order they happened.
    QStringList warnings;

    friend bool operator==(const PhotosRestoreSummary&, const PhotosRestoreSummary&) = default;
};

}  // namespace quillborn
