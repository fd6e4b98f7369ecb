/*
 * Covers both halves of the request check, the path and the bookmark, with accepted and refused
 * requests.
 */
#include "service/selection_request.h"

#include "platform/bookmark.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// Only the path matters to the check, so the volume and the inode can be arbitrary.
QByteArray bookmarkOf(const char* path) {
    return platform::Bookmark{QString::fromUtf8(path), platform::FileSystemId{QStringLiteral("1234-ABCD"), 0}, 9}
        .encoded();
}

TEST(SelectionRequest, TakesCleanAbsolutePathsWithTheirOwnBookmarkOnly) {
    EXPECT_EQ(invalidSelectionRequest("/media/anna/Disk/Photos", std::nullopt), std::nullopt);
    EXPECT_EQ(invalidSelectionRequest("/media/anna/Disk/Photos", bookmarkOf("/media/anna/Disk/Photos")), std::nullopt);

    // Three bad paths without a bookmark, then a good path with an unreadable blob and with a
    // readable bookmark of another folder.
    const std::pair<const char*, std::optional<QByteArray>> refused[] = {
        {"relative/Photos", std::nullopt},
        {"/media/anna/../etc", std::nullopt},
        {"", std::nullopt},
        {"/media/anna/Disk/Photos", QByteArrayLiteral("QBBM\x01")},
        {"/media/anna/Disk/Photos", bookmarkOf("/media/anna/Disk/Other")},
    };
    for (const auto& [path, bookmark] : refused) {
        const std::optional<QString> reason = invalidSelectionRequest(QString::fromUtf8(path), bookmark);
        EXPECT_TRUE(reason.has_value()) << path;
    }
    // Fixes the wording too, which the loop leaves open.
    EXPECT_EQ(invalidSelectionRequest("/media/anna/Disk/Photos", bookmarkOf("/media/anna/Disk/Other")),
              QStringLiteral("the bookmark was made for another folder"));
}

}  // namespace
}  // namespace quillborn
