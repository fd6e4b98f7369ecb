// The restore tree built from the service's flat listing, its selection and
// the check marks the selection gives.

#include "core/testing/log_capture.h"
#include "ui/restore/server_file_tree_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::ui {
namespace server_file_tree_test {

constexpr char kZero[] = "00000000-0000-0000-0000-000000000000";

// The record is filled by position (id, parent id, name, folder flag, size), so the order here
// must follow the fields of ServerFileItemDTO.
ServerFileItemDTO folder(const char* id, const char* parent, const char* name) {
    return {QString::fromUtf8(id), QString::fromUtf8(parent), QString::fromUtf8(name), true, 0};
}

ServerFileItemDTO file(const char* id, const char* parent, const char* name, qint64 size = 10) {
    return {QString::fromUtf8(id), QString::fromUtf8(parent), QString::fromUtf8(name), false, size};
}

// Reads through rowCount, index and data as a view would, so the names come in display order and
// items below a file do not appear.
QStringList namesBelow(const ServerFileTreeModel& model, const QModelIndex& parent = {}) {
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        names.append(model.index(row, 0, parent).data(ServerFileTreeModel::NameRole).toString());
    }
    return names;
}

// The node of the listing with this id.
int nodeWithId(const ServerFileTree& tree, const QString& id) {
    for (int i = 0; i < tree.size(); ++i) {
        if (tree.node(i).id == id) {
            return i;
        }
    }
    // ADD_FAILURE fails the test but lets it run on, so a number must still be returned; 0 is a
    // valid node only when the tree is not empty.
    ADD_FAILURE() << "no node " << id.toStdString();
    return 0;
}

// Each test sends its listing through the real build and setTree, so the expectations cover the
// tree and the model together. Nodes are looked up by id because their numbers depend on the sort
// order.
class ServerTreeTest : public ::testing::Test {
protected:
    void build(const QList<ServerFileItemDTO>& items) { model.setTree(ServerFileTree::build(items)); }
    CheckState stateOf(const char* id) const { return model.checkStateOf(node(id)); }
    int node(const char* id) const { return nodeWithId(model.tree(), QString::fromUtf8(id)); }

    LogCapture logs;
    ServerFileTreeModel model;
};

// Without a root, build returns early with a child table that still answers 0 for the top level,
// and with nothing dropped there is nothing to log.
TEST_F(ServerTreeTest, AnEmptyListingIsAnEmptyTreeWithoutComplaint) {
    build({});
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.selectedCount(), 0);
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(ServerTreeTest, TheRootsChildrenAreTheTopLevelFoldersFirstAllSelected) {
    // The listing gives b, A.txt and a in that order, so the expected a, b, A.txt can only come
    // from the sort.
    build({folder("root", kZero, "Mac"), folder("b", "root", "b"), file("A", "root", "A.txt"), folder("a", "root", "a"),
           file("x", "a", "Photo.JPG", 0), file("d", "a", "setup.dmg"), file("t", "a", "Tool.app", 2600)});
    EXPECT_EQ(namesBelow(model), (QStringList{"a", "b", "A.txt"}));
    EXPECT_EQ(model.selectedCount(), 6);  // the root folder itself is not in the tree
    for (const char* id : {"a", "b", "A", "x", "d", "t"}) {
        EXPECT_EQ(stateOf(id), CheckState::Checked) << id;
    }
    const QModelIndex a = model.index(0, 0);
    EXPECT_EQ(namesBelow(model, a), (QStringList{"Photo.JPG", "setup.dmg", "Tool.app"}));
    const QModelIndex photo = model.index(0, 0, a);
    EXPECT_EQ(photo.data(ServerFileTreeModel::SymbolRole).toString(), QStringLiteral("photo"));
    EXPECT_EQ(photo.data(ServerFileTreeModel::SizeTextRole).toString(), QString());  // size 0
    EXPECT_EQ(model.index(1, 0, a).data(ServerFileTreeModel::SymbolRole).toString(), QStringLiteral("doc"));
    EXPECT_EQ(model.index(2, 0, a).data(ServerFileTreeModel::SymbolRole).toString(), QStringLiteral("doc"));
    // 2600 bytes read as 3 kB, so the size is not cut down to 2.
    EXPECT_EQ(model.index(2, 0, a).data(ServerFileTreeModel::SizeTextRole).toString(), QStringLiteral("3 kB"));
    // parent() makes a new index from the stored row and node number, and it must equal the one
    // the view started from.
    EXPECT_EQ(model.parent(photo), a);
    EXPECT_TRUE(model.hasChildren(model.index(1, 0)));  // the empty folder b can be opened
}

TEST_F(ServerTreeTest, TheLastRootWinsAndUnresolvableItemsAreDroppedOnce) {
    // r2 is the later candidate and becomes the root. under-r1 and below-orphan have parents in
    // the list, so they are attached and not counted as dropped, but the walk from r2 does not
    // reach them. The first dup is passed over before the count, because its id now points to the
    // second.
    build({folder("r1", kZero, "Old"), file("under-r1", "r1", "lost.txt"), folder("r2", kZero, "New"),
           folder("kept", "r2", "kept"), file("orphan", "nowhere", "orphan.txt"),
           file("below-orphan", "orphan", "x.txt"), file("dup", "kept", "first.txt"),
           file("dup", "kept", "second.txt")});
    EXPECT_EQ(namesBelow(model), QStringList{"kept"});
    EXPECT_EQ(namesBelow(model, model.index(0, 0)), QStringList{"second.txt"});
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Multiple filelist roots — dropping subtree of r1 in favor of r2")));
    // The losing root and the orphan; not what hangs below them.
    EXPECT_TRUE(logs.containsLine(
        QStringLiteral("Restore tree: 2 item(s) dropped — parent chain unresolvable in the filelist")));
    EXPECT_EQ(model.selectedIds(), (QStringList{"kept", "dup"}));
}

TEST_F(ServerTreeTest, AnItemBelowAFileGoesWithTheFileButIsNeverShown) {
    build({folder("root", kZero, "Mac"), file("f", "root", "f.txt"), file("g", "f", "g.txt")});
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_FALSE(model.hasChildren(model.index(0, 0)));
    // The selection walks nodes, not rows, so g is listed although no row shows it.
    EXPECT_EQ(model.selectedIds(), (QStringList{"f", "g"}));
    // The subtree range of f is nodes 0 and 1, so g is deselected along with it and the count goes
    // from 2 to 0.
    model.toggleNode(node("f"));
    EXPECT_EQ(model.selectedCount(), 0);
}

TEST_F(ServerTreeTest, TogglesSelectSubtreesAndMarkFoldersPartial) {
    // In pre-order the nodes are docs 0, work 1, p 2, q 3 and r 4: the folder Work sorts ahead of
    // readme.txt, so the subtree of work is the range 1 to 3.
    build({folder("root", kZero, "Mac"), folder("docs", "root", "Docs"), folder("work", "docs", "Work"),
           file("p", "work", "plan.txt"), file("q", "work", "quote.txt"), file("r", "docs", "readme.txt")});
    // Attached after build, so it counts only what the toggles send.
    QSignalSpy changes(&model, &ServerFileTreeModel::dataChanged);

    model.toggleNode(node("p"));
    EXPECT_EQ(stateOf("p"), CheckState::Unchecked);
    EXPECT_EQ(stateOf("work"), CheckState::Partial);
    EXPECT_EQ(stateOf("docs"), CheckState::Partial);
    EXPECT_EQ(stateOf("q"), CheckState::Checked);
    EXPECT_EQ(changes.count(), 3);  // plan.txt, Work, Docs: one range each, nothing else redrawn

    model.toggleNode(node("p"));
    EXPECT_EQ(stateOf("docs"), CheckState::Checked);

    // work is checked again at this point, so the toggle deselects work, p and q and leaves docs
    // and r selected.
    model.toggleNode(node("work"));
    EXPECT_EQ(stateOf("q"), CheckState::Unchecked);
    model.toggleNode(node("q"));
    EXPECT_EQ(stateOf("work"), CheckState::Unchecked);  // its own id is not selected
    EXPECT_EQ(stateOf("q"), CheckState::Checked);
    // docs is selected itself, but work below it does not count as selected.
    EXPECT_EQ(stateOf("docs"), CheckState::Partial);

    model.toggleNode(node("docs"));  // partial: selects the whole subtree
    // docs, q and r were selected before, so the toggle adds only work and p: 3 + 2 = 5.
    EXPECT_EQ(model.selectedCount(), 5);

    model.selectNone();
    EXPECT_EQ(model.selectedCount(), 0);
    EXPECT_EQ(stateOf("docs"), CheckState::Unchecked);
    model.selectAll();
    EXPECT_EQ(model.selectedIds(), (QStringList{"docs", "work", "p", "q", "r"}));
    EXPECT_EQ(stateOf("docs"), CheckState::Checked);
}

// Guards the walks that use no recursion: one call per level could exhaust the stack on a chain
// this long.
TEST_F(ServerTreeTest, AListingTenThousandLevelsDeepBuildsAndToggles) {
    constexpr int kDepth = 10'000;
    QList<ServerFileItemDTO> items{folder("root", kZero, "Mac")};
    QString parent = QStringLiteral("root");
    for (int level = 0; level < kDepth; ++level) {
        const QString id = QString::number(level);
        // The id is the level number, so "0" is the top-level folder and "9999" the one that holds
        // the leaf.
        items.append({id, parent, QStringLiteral("level %1").arg(level), true, 0});
        parent = id;
    }
    items.append({QStringLiteral("leaf"), parent, QStringLiteral("leaf.txt"), false, 5});
    build(items);
    EXPECT_EQ(model.selectedCount(), kDepth + 1);
    // The chain has one top-level node, and its range must cover all 10 000 folders and the leaf.
    EXPECT_EQ(model.tree().allIds(model.tree().topLevel()).size(), kDepth + 1);

    model.toggleNode(node("leaf"));
    // Checking both ends of the chain shows that one backward pass carries the missing leaf from
    // the lowest folder to the highest.
    EXPECT_EQ(stateOf("0"), CheckState::Partial);
    EXPECT_EQ(stateOf("9999"), CheckState::Partial);
    // The top folder is partial, so this toggle selects; only the leaf was missing, and the count
    // goes from 10 000 back to 10 001.
    model.toggleNode(node("0"));
    EXPECT_EQ(model.selectedCount(), kDepth + 1);
    EXPECT_EQ(stateOf("0"), CheckState::Checked);
}

}  // namespace server_file_tree_test
}  // namespace quillborn::ui
