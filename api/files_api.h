#pragma once

// The server's file tree: the whole list below a folder, folder creation,
// move or rename, deletion.

#include "api/api_client.h"
#include "api/file_list.h"
#include "api/file_listing.h"
#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

namespace quillborn {

// A source of server file lists; the indexer holds this so another source can
// stand in for the web service. Fails with APIError.
class BackupFilelistProviding {
public:
    virtual ~BackupFilelistProviding() = default;
    virtual QCoro::Task<BackupFilelistResponse> backupFilelist(QString folderId, CancellationToken cancel) = 0;
    // The same listing held compactly, for readers of whole trees that may
    // hold millions of entries.
    virtual QCoro::Task<FileListing> fileListing(QString folderId, CancellationToken cancel) = 0;
};

// Body of POST /files; every key always written.
struct CreateFolderRequest {
    QString name;
    QString parentID;
    QString created;  // "2024-05-01T10:20:30.123Z": UTC, exactly three fractional digits
    QString modified;
    QString accessed;
    qint64 attributes = 0;

    CreateFolderRequest(QString name, QString parentID, const QDateTime& created, const QDateTime& modified,
                        const QDateTime& accessed, qint64 attributes);
    static QString dateText(const QDateTime& date);
    QJsonObject toJson() const;
};

struct CreateFolderResponse {
    QString id;    // the new folder's server id
    QString name;  // the name the server stored
    std::optional<QString> parentId;
    std::optional<qint64> flags;

    static CreateFolderResponse decode(const QByteArray& bytes);
    QJsonObject toJson() const;
};

// A file list's reply as it came, for a reader that looks for one entry: a
// decoded listing costs several times the reply's bytes.
struct FilelistReply {
    QByteArray bytes;

    static FilelistReply decode(const QByteArray& reply) { return FilelistReply{reply}; }
};

class FilesAPI : public BackupFilelistProviding {
public:
    explicit FilesAPI(std::shared_ptr<APIClient> client) : client_(std::move(client)) {}

    const std::shared_ptr<APIClient>& client() const { return client_; }

    // GET /client/filelist/<folderId> on the bulk session.
    QCoro::Task<BackupFilelistResponse> backupFilelist(QString folderId, CancellationToken cancel) override;
    // The same request, decoded into the compact form.
    QCoro::Task<FileListing> fileListing(QString folderId, CancellationToken cancel) override;
    // The same request, its reply not decoded.
    QCoro::Task<FilelistReply> backupFilelistReply(QString folderId, CancellationToken cancel);
    // POST /files; created, modified and accessed are the time of the call.
    QCoro::Task<CreateFolderResponse> createFolder(QString name, QString parentID, qint64 attributes,
                                                   CancellationToken cancel);
    // POST /files/<id>/move {"name", "parentID", "mode": 1}; an empty or any JSON reply is success.
    QCoro::Task<void> moveItem(QString id, QString name, QString parentID, CancellationToken cancel);
    // DELETE /files/<id>; an empty or any JSON reply is success; unknown id: http 404.
    QCoro::Task<void> deleteItem(QString id, CancellationToken cancel);

private:
    // GET /client/filelist/<folderId> on the bulk session, decoded as Listing.
    template <class Listing>
    QCoro::Task<Listing> getListing(QString folderId, CancellationToken cancel);

    std::shared_ptr<APIClient> client_;
};

}  // namespace quillborn
