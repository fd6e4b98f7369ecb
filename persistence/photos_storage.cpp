/*
 * Decides by plain string comparison which server paths belong to the Photos backup, and compares
 * optional dates by whole second.
 */
#include "persistence/photos_storage.h"

namespace quillborn {
namespace {

qint64 floorSeconds(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    // Integer division truncates toward zero, so negative times are rounded by hand: -1 ms and
    // -1000 ms both give -1, -1001 ms gives -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

bool PhotosStorage::isReservedServerPath(const QString& serverPath) {
    static const QString folder = flatFolderServerPath();
    static const QString manifestPrefix = QStringLiteral("/.quillborn-photos-manifest.");
    if (serverPath == folder) {
        return true;
    }
    // The slash check keeps out siblings such as "/.quillborn-photos2".
    if (serverPath.startsWith(folder) && serverPath.size() > folder.size() && serverPath.at(folder.size()) == u'/') {
        return true;
    }
    // Only a manifest directly in the client root; no "/" after the first character.
    return serverPath.startsWith(manifestPrefix) && serverPath.indexOf(u'/', 1) < 0;
}

bool sameWholeSecond(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return floorSeconds(*a) == floorSeconds(*b);
}

}  // namespace quillborn
