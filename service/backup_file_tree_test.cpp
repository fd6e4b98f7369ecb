// The file tree written straight from the compact listing: the same entries
// as the records, and the same bytes as encoding the records' response.

#include "service/backup_file_tree.h"

#include "contract/engine_response.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillborn {
namespace backup_file_tree_test {

BackupDir folder(const QString& id, const QString& parent, const QString& name) {
    BackupDir dir;
    dir.id = id;
    dir.parentId = parent;
    dir.name = name;
    return dir;
}

BackupFile file(const QString& id, const QString& parent, const QString& name, qint64 size) {
    BackupFile f;
    f.id = id;
    f.parentId = parent;
    f.name = name;
    f.size = size;
    return f;
}

// Every character a JSON writer may escape, and text beyond ASCII.
QString awkwardName() {
    QString name;
    for (char16_t c = 1; c < 0x80; ++c) {
        name += QChar(c);
    }
    // These take two, three and four bytes in UTF-8. The line separator and the no-break space
    // must pass unescaped as well.
    return name + QString::fromUtf8("é€😀\u2028\u00a0");
}

// The record encoder serves as the reference: a change to key order, escaping or number format on
// either side shows up here.
TEST(BackupFileTreeEncodingTest, BytesMatchTheEncodedRecords) {
    BackupFilelistResponse listing;
    listing.dirs = {folder("root", QString(kNilFolderId), "Mac"), folder("photos", "root", ".quillborn-photos"),
                    folder("inPhotos", "photos", "x"), folder("docs", "root", awkwardName()),
                    folder("quote\"id", "docs", "back\\slash")};
    // The sizes include the largest value and a negative one, and "f5" has an empty name.
    listing.files = {file("f1", "docs", awkwardName(), 0), file("f2", "inPhotos", "hidden.jpg", 5),
                     file("f3", "root", ".quillborn-photos-manifest.C1.json", 5),
                     file("f4", "quote\"id", "new\nline\ttab", std::numeric_limits<qint64>::max()),
                     file("f5", "docs", "", -1)};
    // The empty listing checks that no stray comma or bracket is written when there are no items.
    for (const BackupFilelistResponse& shape : {listing, BackupFilelistResponse{}}) {
        const FileListing compact = FileListing::of(shape);
        const file_tree::VisibleEntries visible = file_tree::visibleEntries(compact, "root");
        const QList<ServerFileItemDTO> records = file_tree::items(compact, visible);
        EXPECT_EQ(file_tree::encodedResponse(compact, visible),
                  EngineResponse(response::BackupFileTree{records}).encodeJson());
    }
    const FileListing compact = FileListing::of(listing);
    const file_tree::VisibleEntries visible = file_tree::visibleEntries(compact, "root");
    // Positions refer to the full listing, so hidden entries leave gaps: folders 1 and 2 are the
    // Photos folder and its child, files 1 and 2 are "f2" and "f3".
    EXPECT_EQ(visible.dirs, (std::vector<std::uint32_t>{0, 3, 4}));
    EXPECT_EQ(visible.files, (std::vector<std::uint32_t>{0, 3, 4}));
}

}  // namespace backup_file_tree_test
}  // namespace quillborn
