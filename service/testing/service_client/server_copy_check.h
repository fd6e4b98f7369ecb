#pragma once

// What the storage service holds of one backed-up folder, read straight from
// the emulator (its control API hands out a token of the signed-in account;
// then the ordinary listing and download endpoints), and the check that it
// holds every local file with the same SHA-256.
//
//   ServerCopyCheck check(web, emulatorBaseUrl);
//   co_await check.signInAs(sub);
//   ServerCopy copy = co_await check.read(selectionFolderId);
//   QStringList problems = compareWithLocal(copy, localTree);

#include "api/file_list.h"
#include "service/testing/service_client/local_tree.h"
#include "service/testing/service_client/web_client.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace quillborn::tool {

struct ServerFile {
    QString relativePath;  // below the folder read, from the server's names
    QString id;
    qint64 size = 0;
    QByteArray sha256;  // of the bytes downloaded
};

struct ServerCopy {
    QList<ServerFile> files;  // sorted by relativePath
    QStringList folders;      // sorted
};

class ServerCopyCheck {
public:
    ServerCopyCheck(WebClient& web, QUrl emulatorBaseUrl);

    // Takes a fresh token of the account for the reads below. Throws ToolError.
    QCoro::Task<void> signInAs(QString sub);
    // The id of the folder named `name` right inside `parentId`, if any.
    QCoro::Task<std::optional<QString>> childFolder(QString parentId, QString name);
    // Every folder and file below `folderId`, each file downloaded and hashed.
    QCoro::Task<ServerCopy> read(QString folderId);

private:
    Headers authorization() const;
    QCoro::Task<BackupFilelistResponse> listing(QString folderId);

    WebClient& web_;
    QUrl baseUrl_;
    QString apiUrl_;
    QByteArray accessToken_;
};

// Every local file must be on the server with its bytes' SHA-256; a file the
// server keeps under another (server-safe) name is found by its digest.
QStringList compareWithLocal(const ServerCopy& server, const LocalTree& local);

}  // namespace quillborn::tool
