#pragma once

#include <QString>

namespace quillborn {

// The private cache folder for temporary archives and work files:
// $XDG_CACHE_HOME/quillborn/, mode 0700, owned by us and not a symbolic link.
// Never a fixed name in a shared /tmp.
class PrivateCache {
public:
    // Creates the folder when missing and checks it. Throws LocalFileError.
    static QString directory();

    // A new, uniquely named 0700 folder inside `root` (the private cache when
    // empty). Throws LocalFileError.
    static QString makeWorkDirectory(const QString& prefix, const QString& root = {});

    // Creates `path` (mode 0700) when missing, then checks that it is a
    // folder of ours and not a link, and narrows its mode to 0700. Throws
    // LocalFileError.
    static void ensurePrivateDirectory(const QString& path);

    // Removes a work folder and everything in it; failures are ignored.
    static void removeWorkDirectory(const QString& path);
};

}  // namespace quillborn
