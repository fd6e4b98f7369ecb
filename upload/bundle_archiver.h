#pragma once

#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <QString>

namespace quillborn {

struct BundleArchiveOptions {
    QString zipProgram = QStringLiteral("/usr/bin/zip");
    // Where the archive's private work folder goes; empty: the private cache.
    QString workRoot;
};

// Packs a bundle folder into a new zip archive with the system's zip tool:
// zip -y -r -X -q <archive> <name>, run in the bundle's parent folder, so the
// members are the bundle's own folder and the paths below it (links kept as
// links). The archive lives in a fresh 0700 folder of the private cache, named
// "<UUID>-<name>.zip", so two bundles of one name never collide.
//
// Cancellation before the launch starts no process; during the run zip gets
// SIGTERM, and however zip then ends, the archive ends with CancelledError.
// Ended by a signal we did not send, zip fails with a LocalFileError naming
// the signal. Every failing end removes the partial archive; on success the
// caller owns it and removes it with removeArchive().
class BundleArchiver {
public:
    // Throws LocalFileError or CancelledError.
    static QCoro::Task<QString> createBundleArchive(QString bundlePath, CancellationToken cancel,
                                                    BundleArchiveOptions options);

    // Removes an archive made above together with its work folder; failures are ignored.
    static void removeArchive(const QString& archivePath);
};

}  // namespace quillborn
