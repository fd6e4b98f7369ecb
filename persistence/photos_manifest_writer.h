#pragma once

// Publishes a client's Photos manifest: builds it from the Photos tables,
// and only when its content hash differs from the latest recorded generation
// uploads it and records the next generation. It keeps no state between
// calls, takes no lock, and relies on its callers never running two writes
// for one client at once.
//
// When writeIfChanged returns, the latest recorded generation carries the
// hash of a manifest built during the call; when it throws (building,
// encoding, uploading or recording), no new generation was recorded.

#include "core/log.h"
#include "persistence/photos_manifest.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

namespace quillborn {

class StateDB;

// Stores the encoded manifest on the server as the client's file `name`.
class PhotosManifestUploading {
public:
    virtual ~PhotosManifestUploading() = default;
    // Errors reach the writer's caller unchanged.
    virtual QCoro::Task<void> uploadManifest(QString name, QByteArray data) = 0;
};

class PhotosManifestWriter {
public:
    struct Outcome {
        enum class Kind { wrote, unchanged };
        Kind kind = Kind::unchanged;
        qint64 generation = 0;  // wrote only
        qint64 assetCount = 0;
        qint64 albumCount = 0;

        static Outcome unchanged() { return {}; }
        static Outcome wrote(qint64 generation, qint64 assetCount, qint64 albumCount) {
            return {Kind::wrote, generation, assetCount, albumCount};
        }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // `readerByteCap` is the reader's byte cap a written file is checked
    // against (a larger file uploads, with a warning, but cannot be restored
    // with the default caps).
    PhotosManifestWriter(std::shared_ptr<StateDB> stateDB, std::shared_ptr<PhotosManifestUploading> uploader,
                         QString clientId, qint64 readerByteCap = PhotosManifest::defaultMaxBytes);

    // Copies what it uses before its first suspension, so the writer may go
    // while a write is under way.
    QCoro::Task<Outcome> writeIfChanged(QDateTime now);

    const QString& clientId() const { return clientId_; }

private:
    std::shared_ptr<StateDB> stateDB_;
    std::shared_ptr<PhotosManifestUploading> uploader_;
    QString clientId_;
    qint64 readerByteCap_;
    log::Logger log_;
};

}  // namespace quillborn
