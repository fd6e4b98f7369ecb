/*
 * Turns operations on the server's file tree into requests on a shared APIClient. The listing
 * methods go through one template and differ only in the type their reply is decoded to, while
 * creating and moving send small structs that write themselves as JSON. Ids from callers pass
 * through pathSegment before they enter a URL path. Each coroutine copies the client pointer into
 * its own frame before it first waits, so a request under way does not depend on the FilesAPI
 * object staying alive.
 */
#include "api/files_api.h"

#include "api/path_segment.h"
#include "core/json.h"

#include <QTimeZone>

namespace quillborn {

namespace {

const QString kFilesPath = QStringLiteral("/files");

// Both name and parentID are always sent, so a pure rename has to pass the current parent and a
// pure move the current name.
struct MoveRequest {
    QString name;
    QString parentID;
    qint64 mode = 1;  // the server's "move, keep the item's id"

    QJsonObject toJson() const {
        return {{QStringLiteral("name"), name},
                {QStringLiteral("parentID"), parentID},
                {QStringLiteral("mode"), json::writeInt64(mode)}};
    }
};

}  // namespace

CreateFolderRequest::CreateFolderRequest(QString name, QString parentID, const QDateTime& created,
                                         const QDateTime& modified, const QDateTime& accessed, qint64 attributes)
    : name(std::move(name)),
      parentID(std::move(parentID)),
      created(dateText(created)),
      modified(dateText(modified)),
      accessed(dateText(accessed)),
      attributes(attributes) {}

// Converting to UTC must come before the literal Z is added, or local time would be labelled as
// UTC: 12:20:30.123 at +02:00 becomes 10:20:30.123Z.
QString CreateFolderRequest::dateText(const QDateTime& date) {
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QJsonObject CreateFolderRequest::toJson() const {
    return {{QStringLiteral("name"), name},         {QStringLiteral("parentID"), parentID},
            {QStringLiteral("created"), created},   {QStringLiteral("modified"), modified},
            {QStringLiteral("accessed"), accessed}, {QStringLiteral("attributes"), json::writeInt64(attributes)}};
}

CreateFolderResponse CreateFolderResponse::decode(const QByteArray& bytes) {
    const QJsonObject object = json::parseObject(bytes);
    CreateFolderResponse response;
    response.id = json::requireString(object, QStringLiteral("id"));
    response.name = json::requireString(object, QStringLiteral("name"));
    response.parentId = json::optionalString(object, QStringLiteral("parentId"));
    response.flags = json::optionalInt64(object, QStringLiteral("flags"));
    return response;
}

// An unset optional leaves its key out instead of writing null.
QJsonObject CreateFolderResponse::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (parentId) {
        object.insert(QStringLiteral("parentId"), *parentId);
    }
    if (flags) {
        object.insert(QStringLiteral("flags"), json::writeInt64(*flags));
    }
    return object;
}

// The definition can stay in this source file because its instantiations are all below; a use from
// another file would not link.
template <class Listing>
QCoro::Task<Listing> FilesAPI::getListing(QString folderId, CancellationToken cancel) {
    auto client = client_;
    const QString path = QStringLiteral("/client/filelist/") + pathSegment(folderId);
    const QList<QueryItem> noQuery;
    const CallOptions options{.bulk = true};
    co_return co_await client->get<Listing>(path, noQuery, options, cancel);
}

// Not a coroutine itself: it hands on the task of getListing, whose by-value parameters keep the
// id and token alive.
QCoro::Task<BackupFilelistResponse> FilesAPI::backupFilelist(QString folderId, CancellationToken cancel) {
    return getListing<BackupFilelistResponse>(std::move(folderId), std::move(cancel));
}

QCoro::Task<FileListing> FilesAPI::fileListing(QString folderId, CancellationToken cancel) {
    return getListing<FileListing>(std::move(folderId), std::move(cancel));
}

QCoro::Task<FilelistReply> FilesAPI::backupFilelistReply(QString folderId, CancellationToken cancel) {
    return getListing<FilelistReply>(std::move(folderId), std::move(cancel));
}

QCoro::Task<CreateFolderResponse> FilesAPI::createFolder(QString name, QString parentID, qint64 attributes,
                                                         CancellationToken cancel) {
    auto client = client_;
    // Read once, so created, modified and accessed are identical, and taken from the client's
    // clock rather than the system's.
    const QDateTime now = client->clock().now();
    CreateFolderRequest body(std::move(name), std::move(parentID), now, now, now, attributes);
    const CallOptions options;
    co_return co_await client->post<CreateFolderResponse>(kFilesPath, std::move(body), options, cancel);
}

QCoro::Task<void> FilesAPI::moveItem(QString id, QString name, QString parentID, CancellationToken cancel) {
    auto client = client_;
    // For the id "abc" this gives "/files/abc/move".
    const QString path = kFilesPath + QLatin1Char('/') + pathSegment(id) + QStringLiteral("/move");
    // Named, not a braced temporary: g++ 12 destroys a braced temporary passed
    // to a coroutine's by-value parameter twice.
    MoveRequest body{std::move(name), std::move(parentID)};
    const CallOptions options{.allowEmptyBody = true};
    co_await client->post<EmptyResponse>(path, std::move(body), options, cancel);
}

QCoro::Task<void> FilesAPI::deleteItem(QString id, CancellationToken cancel) {
    auto client = client_;
    const QString path = kFilesPath + QLatin1Char('/') + pathSegment(id);
    // The task is awaited here because path is a local that must outlive the request.
    co_await client->deleteResource(path, cancel);
}

}  // namespace quillborn
