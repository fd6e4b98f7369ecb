// The listing's table of positions by path answers as a map of path to last
// position would, through growth and repeated paths.

#include "indexer/listed_paths.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

namespace quillborn {
namespace listed_paths_test {

StoredItem itemAt(const QString& path) {
    StoredItem item;
    item.serverPath = path;
    return item;
}

TEST(ListedPaths, AnswersAsAMapOfPathToItsLastPosition) {
    for (const qsizetype reserved : {qsizetype(0), qsizetype(5000)}) {
        SCOPED_TRACE(reserved);
        QList<StoredItem> items;
        indexing::ListedPaths table;
        table.reserve(reserved);
        QHash<QString, qsizetype> expected;
        // Every seventh path repeats an earlier one; "" is a path like any other.
        for (int i = 0; i < 3000; ++i) {
            const QString path =
                i % 7 == 6 ? QStringLiteral("/Docs/f%1").arg(i / 2) : QStringLiteral("/Docs/f%1").arg(i);
            items.append(itemAt(i == 0 ? QString() : path));
            table.insert(items, items.size() - 1);
            expected.insert(items.constLast().serverPath, items.size() - 1);
        }
        EXPECT_EQ(table.size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            EXPECT_EQ(table.find(items, it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(table.find(items, u"/Docs/f3000"), -1);
        EXPECT_EQ(table.find(items, u"/Docs"), -1);
        QSet<qsizetype> visited;
        table.forEachPosition([&](qsizetype at) { visited.insert(at); });
        const QList<qsizetype> positions = expected.values();
        EXPECT_EQ(visited, QSet<qsizetype>(positions.cbegin(), positions.cend()));
    }
}

TEST(ListedPaths, AnEmptyTableFindsNothing) {
    const QList<StoredItem> items{itemAt(QStringLiteral("/a"))};
    EXPECT_EQ(indexing::ListedPaths().find(items, u"/a"), -1);
    EXPECT_EQ(indexing::ListedPaths().size(), 0);
}

}  // namespace listed_paths_test
}  // namespace quillborn
