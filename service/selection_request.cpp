/*
 * Checks the path first and then the bookmark, and returns the first reason found, so a bad path
 * hides a bad bookmark.
 */
#include "service/selection_request.h"

#include "platform/bookmark.h"

namespace quillborn {

std::optional<QString> invalidSelectionRequest(const QString& localPath,
                                               const std::optional<QByteArray>& bookmarkData) {
    if (!platform::isCleanAbsolutePath(localPath)) {
        return QStringLiteral("the folder path must be a clean absolute path");
    }
    if (!bookmarkData) {
        return std::nullopt;
    }
    // Decoding throws on an unreadable blob; the error's own description then becomes the reason.
    try {
        if (platform::Bookmark::decode(*bookmarkData).path != localPath) {
            return QStringLiteral("the bookmark was made for another folder");
        }
    } catch (const platform::BookmarkError& error) {
        return error.description();
    }
    return std::nullopt;
}

}  // namespace quillborn
