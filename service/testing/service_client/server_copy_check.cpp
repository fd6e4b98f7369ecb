/*
 * Rebuilds what the server holds of a folder, with digests computed from real downloads, and
 * compares it with the local tree. signInAs has to be awaited first, because it fills in the token
 * and the API address that the other requests use. The listing is flat, with each entry naming its
 * parent, so read turns parent ids into relative paths through pathOf. compareWithLocal works on
 * the two finished trees and makes no requests.
 */
#include "service/testing/service_client/server_copy_check.h"

#include "core/json.h"
#include "service/testing/service_client/service_link.h"

#include <QHash>
#include <QMultiHash>
#include <algorithm>
#include <optional>

namespace quillborn::tool {

namespace {

// The "/"-joined names from below the root down to `id` (empty for the root
// itself); nothing when the chain of parents does not reach the root.
std::optional<QString> pathOf(const QString& id, const QString& rootId,
                              const QHash<QString, QPair<QString, QString>>& parentAndName) {
    // Walks upward from id and puts each name in front: for "img" inside "docs" inside the root,
    // it collects "img", then "docs", and returns "docs/img".
    QStringList parts;
    QString current = id;
    // The listing is outside input: a parent chain longer than the listing is a cycle.
    for (qsizetype steps = 0; current != rootId && steps <= parentAndName.size(); ++steps) {
        const auto it = parentAndName.constFind(current);
        // The loop condition recognises the root before any lookup, so a miss means a parent that
        // the listing does not contain.
        if (it == parentAndName.constEnd()) {
            return std::nullopt;
        }
        parts.prepend(it->second);
        current = it->first;
    }
    // True only when the step limit ended the loop. With n entries a chain without a cycle needs
    // at most n steps, and the loop allows n + 1.
    if (current != rootId) {
        return std::nullopt;
    }
    return parts.join(QLatin1Char('/'));
}

}  // namespace

ServerCopyCheck::ServerCopyCheck(WebClient& web, QUrl emulatorBaseUrl)
    : web_(web), baseUrl_(std::move(emulatorBaseUrl)) {}

Headers ServerCopyCheck::authorization() const {
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken_}};
}

QCoro::Task<void> ServerCopyCheck::signInAs(QString sub) {
    // The path begins with a slash, so it replaces any path in the base URL and keeps the scheme,
    // host and port.
    const QUrl url = baseUrl_.resolved(QUrl(QStringLiteral("/_emulator/accounts/%1/tokens").arg(sub)));
    const QByteArray empty("{}");
    const WebReply reply = co_await web_.post(url, empty);
    if (reply.status != 200 && reply.status != 201) {
        throw ToolError(QStringLiteral("the emulator gave no token for the account (HTTP %1)").arg(reply.status));
    }
    // A reply that does not decode becomes a ToolError, the type callers expect from this class.
    try {
        const QJsonObject object = json::parseObject(reply.body);
        accessToken_ = json::required(object, QStringLiteral("accessToken"), json::readString).toUtf8();
        apiUrl_ = json::required(object, QStringLiteral("apiUrl"), json::readString);
    } catch (const json::DecodeError& error) {
        throw ToolError(QStringLiteral("the emulator's token reply: ") + error.description());
    }
}

// Sends a new request at each call and gives back a decoded listing or throws; a status other than
// 200 is not treated as an empty folder.
QCoro::Task<BackupFilelistResponse> ServerCopyCheck::listing(QString folderId) {
    const QUrl listingUrl(apiUrl_ + QStringLiteral("/client/filelist/") + folderId);
    const Headers headers = authorization();
    const WebReply reply = co_await web_.get(listingUrl, headers);
    if (reply.status != 200) {
        throw ToolError(QStringLiteral("the server's listing of folder %1: HTTP %2").arg(folderId).arg(reply.status));
    }
    try {
        BackupFilelistResponse decoded = BackupFilelistResponse::decode(reply.body);
        co_return decoded;
    } catch (const json::DecodeError& error) {
        throw ToolError(QStringLiteral("the server's listing: ") + error.description());
    }
}

QCoro::Task<std::optional<QString>> ServerCopyCheck::childFolder(QString parentId, QString name) {
    const BackupFilelistResponse all = co_await listing(parentId);
    for (const BackupDir& dir : all.dirs) {
        // The listing can include deeper folders, so the parent is compared as well as the name.
        // The first match is returned.
        if (dir.parentId == parentId && dir.name == name) {
            std::optional<QString> found = dir.id;
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<ServerCopy> ServerCopyCheck::read(QString folderId) {
    const BackupFilelistResponse tree = co_await listing(folderId);
    const Headers headers = authorization();
    QHash<QString, QPair<QString, QString>> parentAndName;
    for (const BackupDir& dir : tree.dirs) {
        // The folder being read may be in its own listing; it is the root of the paths and must
        // not appear as a folder below itself.
        if (dir.id != folderId) {
            parentAndName.insert(dir.id, {dir.parentId, dir.name});
        }
    }
    ServerCopy copy;
    for (const BackupDir& dir : tree.dirs) {
        if (dir.id != folderId) {
            // A folder whose parents do not lead to the root is kept and marked, as in "?/old". A
            // file in that position throws below, since the comparison needs its path.
            copy.folders << pathOf(dir.id, folderId, parentAndName).value_or(QStringLiteral("?/") + dir.name);
        }
    }
    for (const BackupFile& file : tree.files) {
        const std::optional<QString> folder = pathOf(file.parentId, folderId, parentAndName);
        if (!folder) {
            throw ToolError(QStringLiteral("the server's listing has a file outside the folder: %1").arg(file.name));
        }
        const QUrl download(apiUrl_ + QStringLiteral("/download/files/") + file.id);
        // Size and digest come from the bytes received, so the check does not depend on what the
        // listing says about a file.
        const WebClient::Digest digest = co_await web_.sha256Of(download, headers);
        // A file directly in the folder has an empty folder path and gets no leading slash:
        // "a.txt", but "docs/a.txt" one level down.
        copy.files.append({.relativePath = folder->isEmpty() ? file.name : *folder + QLatin1Char('/') + file.name,
                           .id = file.id,
                           .size = digest.size,
                           .sha256 = digest.sha256});
    }
    std::sort(copy.files.begin(), copy.files.end(),
              [](const ServerFile& a, const ServerFile& b) { return a.relativePath < b.relativePath; });
    copy.folders.sort();
    co_return copy;
}

QStringList compareWithLocal(const ServerCopy& server, const LocalTree& local) {
    // Both tables point into server.files, so that list must stay unchanged while they are in use.
    QHash<QString, const ServerFile*> byPath;
    QMultiHash<QByteArray, const ServerFile*> byDigest;
    for (const ServerFile& file : server.files) {
        byPath.insert(file.relativePath, &file);
        byDigest.insert(file.sha256, &file);
    }
    QStringList problems;
    for (const LocalFile& file : local.files) {
        const ServerFile* stored = byPath.value(file.relativePath);
        // The path decides first: other bytes under the same path are a problem even if the right
        // digest exists elsewhere. The digest alone counts only when nothing has that path, as for
        // a renamed file. Files that only the server has are not reported.
        if (stored && stored->sha256 == file.sha256) {
            continue;
        }
        if (stored) {
            problems << QStringLiteral("other bytes on the server: %1").arg(file.relativePath);
        } else if (!byDigest.contains(file.sha256)) {
            problems << QStringLiteral("not on the server: %1").arg(file.relativePath);
        }
    }
    return problems;
}

}  // namespace quillborn::tool
