#pragma once

// Where resources copied out of the photo library wait for their upload:
// "qb-photo-<UUID>" files in a private 0700 folder on disk, never a fixed
// name in a shared /tmp. With $TMPDIR set that is "$TMPDIR/quillborn-<uid>";
// otherwise the private cache folder ($XDG_CACHE_HOME/quillborn), which lies
// on disk where a video of several GiB fits.

#include <QString>

namespace quillborn {

struct PhotoTemporaryFiles {
    static constexpr const char* prefix = "qb-photo-";

    // Creates and checks the folder. Throws LocalFileError.
    static QString directory();

    struct Created {
        QString path;
        int fd = -1;  // open for writing; the caller closes it
    };
    // A new file of a fresh name, made with one exclusive, no-follow open,
    // mode 0600. Throws LocalFileError.
    static Created create(const QString& directory);

    // Removes a file; every failure, a missing file included, is ignored.
    static void remove(const QString& path);

    // Removes every "qb-photo-" file left in the folder by a pass that did
    // not end (a crash, a kill). Run before a pass, never during one.
    // Returns how many were removed.
    static int sweepLeftovers(const QString& directory);
};

}  // namespace quillborn
