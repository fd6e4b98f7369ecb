#pragma once

// What a retention of deleted files means, as the service applies it: a
// negative day count never removes files deleted here from the server; 0
// removes them at the next backup run; n removes them n days after they were
// deleted. Every screen that words the retention (the settings switch, the
// folder-removal sheet) asks here, so they cannot disagree.

#include <QtGlobal>

namespace quillborn::app {

// The service never removes deleted files with this retention.
inline constexpr qint64 kKeepDeletedFilesForever = -1;

// True when files deleted here are removed from the server at some point.
constexpr bool removesDeletedFiles(qint64 keepDeletedFilesDays) {
    return keepDeletedFilesDays >= 0;
}

}  // namespace quillborn::app
