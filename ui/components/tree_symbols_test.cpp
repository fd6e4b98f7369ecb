/*
 * Checks what a tree row depends on: the symbol picked for an entry and the place it gets among
 * its siblings. The symbol test asks both file type tables about the same names, so a row shows
 * where they agree and where they part. The order test sorts a mixed list through TreeNameOrder,
 * as a caller would.
 */
#include "ui/components/check_mark.h"
#include "ui/components/symbol_catalog.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/components/tree_order.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillborn::ui {
namespace {

// The folder flag outranks the extension: "photos.zip" as a folder gives folder.fill, not
// doc.zipper. Only "Tool.app" as a file and "setup.dmg" differ between the tables, the server one
// falling back to doc.
TEST(FileTypeSymbol, ByKindAndExtensionInAnyCase) {
    const struct {
        const char* name;
        bool isFolder;
        const char* local;
        const char* server;
    } cases[] = {
        {"Holiday.JPG", false, "photo", "photo"},
        {"holiday.jpg", false, "photo", "photo"},
        {"clip.MOV", false, "film", "film"},
        {"song.flac", false, "music.note", "music.note"},
        {"report.pdf", false, "doc.fill", "doc.fill"},
        {"backup.tar.gz", false, "doc.zipper", "doc.zipper"},
        {"Tool.app", false, "app.gift.fill", "doc"},
        {"setup.dmg", false, "externaldrive", "doc"},
        {"README", false, "doc", "doc"},
        {"notes.txt", false, "doc", "doc"},
        {"photos.zip", true, "folder.fill", "folder.fill"},
        {"Tool.app", true, "folder.fill", "folder.fill"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString local = fileTypeSymbol(name, c.isFolder, FileTypeTable::LocalFiles);
        const QString server = fileTypeSymbol(name, c.isFolder, FileTypeTable::ServerFiles);
        EXPECT_EQ(local, QString::fromLatin1(c.local)) << c.name;
        EXPECT_EQ(server, QString::fromLatin1(c.server)) << c.name;
        // A name can match the table above and still be missing from the catalog, so both answers
        // are looked up there too.
        EXPECT_TRUE(isKnownSymbol(local));
        EXPECT_TRUE(isKnownSymbol(server));
    }
}

TEST(TreeNameOrder, FoldersFirstThenNamesIgnoringCaseWithSwedishLetters) {
    struct Child {
        QString name;
        bool isFolder;
    };
    // No two of these names compare equal, so std::sort, which is not stable, has just one right
    // answer.
    QList<Child> children{{"b", true},          {"A.txt", false}, {"a", true},         {"ör.txt", false},
                          {"zebra.txt", false}, {"Ärta", true},   {"apple.txt", false}};
    const TreeNameOrder order;
    std::sort(children.begin(), children.end(),
              [&](const Child& x, const Child& y) { return order.lessThan(x.isFolder, x.name, y.isFolder, y.name); });
    QStringList names;
    for (const Child& child : children) {
        names.append(child.name);
    }
    EXPECT_EQ(names, (QStringList{"a", "b", "Ärta", "A.txt", "apple.txt", "zebra.txt", "ör.txt"}));
}

}  // namespace
}  // namespace quillborn::ui
