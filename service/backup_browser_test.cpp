// Browsing the account's backups: the file tree without the service's own
// bookkeeping, the backed-up computers and strictly read storage figures.

#include "service/backup_browser.h"

#include "core/json.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace {

// Ids go through Latin-1 and names through UTF-8, so a test may give a folder a name beyond ASCII
// but keeps its ids plain.
BackupDir folder(const char* id, const char* parent, const char* name) {
    BackupDir dir;
    dir.id = QString::fromLatin1(id);
    dir.parentId = QString::fromLatin1(parent);
    dir.name = QString::fromUtf8(name);
    return dir;
}

// The default size is not zero, so a file is never mistaken for a folder, which is listed with
// size 0. Tests that check a size pass their own.
BackupFile file(const char* id, const char* parent, const char* name, qint64 size = 7) {
    BackupFile f;
    f.id = QString::fromLatin1(id);
    f.parentId = QString::fromLatin1(parent);
    f.name = QString::fromUtf8(name);
    f.size = size;
    return f;
}

// Keeps the order of the list, so comparing its result checks the order of the entries as well as
// which ones are there.
QStringList ids(const QList<ServerFileItemDTO>& items) {
    QStringList result;
    for (const auto& item : items) {
        result << item.id;
    }
    return result;
}

// Covers each way an entry can be hidden or kept in one listing. Hidden are the top Photos folder,
// what lies below it at any depth, and the two kinds of bookkeeping file directly under the root.
TEST(BackupFileTreeTest, TopLevelReservedItemsAreHiddenAndNestedOnesListed) {
    BackupFilelistResponse listing;
    // "p2" is hidden only by walking up: p2, p1, photos. "nested" has the reserved name but sits
    // in "docs", so it stays. The parent of "orphan" is not in the listing, which ends its walk
    // without meeting the Photos folder, so it stays too.
    listing.dirs = {folder("photos", "root", ".quillborn-photos"),
                    folder("p1", "photos", "ab"),
                    folder("p2", "p1", "cd"),
                    folder("docs", "root", "Docs"),
                    folder("nested", "docs", ".quillborn-photos"),
                    folder("orphan", "missing", "Lost")};
    // "f1" and "f7" are the deep and the direct child of the Photos folder. "f3" and "f4" share
    // one name, and only the parent decides: "f3" at the root is hidden, "f4" in "docs" is listed.
    listing.files = {file("f1", "p2", "deep.jpg"),
                     file("f2", "root", ".quillborn-photos-manifest.C1.json"),
                     file("f3", "root", ".quillborn-translations.C1.json"),
                     file("f4", "docs", ".quillborn-translations.C1.json"),
                     file("f5", "nested", "kept.jpg"),
                     file("f6", "root", "top.txt", 42),
                     file("f7", "photos", "direct.jpg")};
    const QList<ServerFileItemDTO> items = BackupBrowser::visibleItems(listing, QStringLiteral("root"));
    EXPECT_EQ(ids(items), (QStringList{"docs", "nested", "orphan", "f4", "f5", "f6"}));
    for (const auto& item : items) {
        // File ids here start with "f" and folder ids do not, so the first letter tells which flag
        // to expect. A new folder id in this test must keep to that.
        EXPECT_EQ(item.isFolder, !item.id.startsWith(QLatin1Char('f')));
        if (item.isFolder) {
            EXPECT_EQ(item.size, 0);
        }
    }
    // Files follow folders in listing order, so the last item is "f6", the one given the size 42.
    EXPECT_EQ(items.last().size, 42);
}

// "a" and "b" are each other's parent, so a walk from either meets neither the root nor the Photos
// folder and ends only at the step limit. The listing needs its Photos folder: without one the
// walk is skipped and the loop would go untested.
TEST(BackupFileTreeTest, LoopingParentChainsEndAndAreListed) {
    BackupFilelistResponse listing;
    listing.dirs = {folder("photos", "root", ".quillborn-photos"), folder("a", "b", "A"), folder("b", "a", "B")};
    listing.files = {file("f", "a", "x")};
    EXPECT_EQ(ids(BackupBrowser::visibleItems(listing, QStringLiteral("root"))), (QStringList{"a", "b", "f"}));
    // An empty listing gives an empty list; the root id need not occur in it.
    EXPECT_TRUE(BackupBrowser::visibleItems({}, QStringLiteral("root")).isEmpty());
}

// The largest signed 64-bit figure must come through exactly, which a detour through a double
// would round to 9223372036854775808. The unknown key "extra" is ignored.
TEST(StorageResponseTest, DecodesStrictly) {
    const StorageResponse ok =
        StorageResponse::decode(R"({"used":10,"usedBackup":4,"size":9223372036854775807,"available":2,"extra":true})");
    EXPECT_EQ(ok.size, std::numeric_limits<qint64>::max());
    // In turn: a missing key, a null, a number given as text, and a fraction. Each has to throw
    // rather than fall back to the struct's default of 0.
    for (const char* bad :
         {R"({"used":10,"usedBackup":4,"size":100})", R"({"used":10,"usedBackup":4,"size":100,"available":null})",
          R"({"used":"10","usedBackup":4,"size":100,"available":1})",
          R"({"used":1.5,"usedBackup":4,"size":100,"available":1})"}) {
        EXPECT_THROW(StorageResponse::decode(bad), json::DecodeError) << bad;
    }
}

TEST(BackupBrowsingTest, TreeClientsAndStorageThroughTheService) {
    ServiceTestBed bed;
    bed.storeSession(bed.emu.account());
    const QString root = QString::fromStdString(bed.emu.createBackupClient("client-1", "Office"));
    const std::string photos = bed.emu.createFolder(root.toStdString(), ".quillborn-photos");
    bed.emu.uploadFile(photos, "hidden.jpg", "x");
    const std::string docs = bed.emu.createFolder(root.toStdString(), "Docs");
    bed.emu.uploadFile(docs, "a.txt", "hello");
    bed.emu.uploadFile(root.toStdString(), ".quillborn-translations.client-1.json", "{}");
    // The quota set here is what the storage reply must later show as its total.
    bed.emu.server().setQuota(bed.emu.sub(), 1000);
    bed.start();

    const EngineResponse tree = bed.send(command::GetBackupFileTree{.sourceFolderId = root});
    ASSERT_TRUE(tree.is<response::BackupFileTree>());
    QStringList names;
    for (const auto& item : tree.as<response::BackupFileTree>().value) {
        names << item.name;
    }
    // The listed folder itself comes first, as the listing has it.
    EXPECT_EQ(names, (QStringList{"Office", "Docs", "a.txt"}));

    const EngineResponse clients = bed.send(command::ListBackupClients{});
    ASSERT_TRUE(clients.is<response::BackupClients>());
    ASSERT_EQ(clients.as<response::BackupClients>().value.size(), 1);
    EXPECT_EQ(clients.as<response::BackupClients>().value[0],
              (BackupClientDTO{.id = "client-1", .name = "Office", .folderId = root}));

    const EngineResponse storage = bed.send(command::GetStorageInfo{});
    ASSERT_TRUE(storage.is<response::StorageInfo>());
    EXPECT_EQ(storage.as<response::StorageInfo>().value.total, 1000);
}

TEST(BackupBrowsingTest, SignedOutBrowsingIsRefused) {
    ServiceTestBed bed;
    bed.start();
    for (const EngineCommand& command :
         {EngineCommand(command::ListBackupClients{}), EngineCommand(command::GetStorageInfo{}),
          EngineCommand(command::GetBackupFileTree{.sourceFolderId = "x"})}) {
        const EngineResponse response = bed.send(command);
        ASSERT_TRUE(response.is<response::Failure>());
        EXPECT_EQ(response.as<response::Failure>().message, QStringLiteral("Not signed in"));
    }
}

// The reply has status 200 and is valid JSON, but lacks "available". The failure therefore comes
// from decoding, and must still reach the caller as a Failure response with the command's name in
// front.
TEST(BackupBrowsingTest, BadStorageReplyFailsWithTheCommandsPrefix) {
    ServiceTestBed bed;
    bed.storeSession(bed.emu.account());
    bed.start();
    bed.emu.queueFault(
        {.method = "GET", .path = "/account/storage", .status = 200, .body = R"({"used":1,"usedBackup":1,"size":2})"});
    const EngineResponse response = bed.send(command::GetStorageInfo{});
    ASSERT_TRUE(response.is<response::Failure>());
    EXPECT_TRUE(response.as<response::Failure>().message.startsWith(QStringLiteral("getStorageInfo failed: ")));
}

}  // namespace
}  // namespace quillborn::testing
