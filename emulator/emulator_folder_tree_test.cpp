/*
 * Checks the emulator's backup clients, folders, files and storage figures through its HTTP
 * interface. Tests build a small tree under a backup client's root folder, change it by upload,
 * move or delete, and compare the replies with the listing or with the server's own view of the
 * tree. Refused operations are checked for their status, and in several tests for having changed
 * nothing. Quotas, separation between accounts and the policy and link documents are covered as
 * well.
 */
#include "emulator/testing/emulator_http.h"

#include <gtest/gtest.h>

#include <set>

namespace quillborn::emulator {
namespace {

// In a listing, this stands as the parent of the client's root folder, which has no real parent.
constexpr const char* kNil = "00000000-0000-0000-0000-000000000000";

class FolderTreeTest : public ::testing::Test {
public:
    // Returns the new folder's id, or an empty string if the folder was not created, so a caller
    // that expects a refusal can ignore the result. EXPECT is used because the ASSERT macros need
    // a function that returns void.
    std::string createFolder(const std::string& parent, const std::string& name, int expected = 201) {
        // The folder and move routes spell the key "parentID", while the upload metadata spells it
        // "parentId". The two are not interchangeable in these requests.
        auto r = http.postJson("/files", {{"name", name},
                                          {"parentID", parent},
                                          {"created", "2024-05-01T10:00:00.000Z"},
                                          {"modified", "2024-05-01T10:00:00.000Z"},
                                          {"accessed", "2024-05-01T10:00:00.000Z"},
                                          {"attributes", 0}});
        EXPECT_EQ(r->status, expected) << r->body;
        return r->status == 201 ? EmulatorHttp::json(r)["id"].get<std::string>() : std::string();
    }
    nlohmann::json listing(const std::string& folder) {
        auto r = http.get("/client/filelist/" + folder);
        EXPECT_EQ(r->status, 200) << r->body;
        return EmulatorHttp::json(r);
    }
    // Sends the metadata part first and the file content second. The file name of the content part
    // is taken from the metadata, with "f" as the fallback.
    httplib::Result multipart(const nlohmann::json& metadata, const std::string& content) {
        httplib::MultipartFormDataItems items{
            {"metadata", metadata.dump(), "", "application/json"},
            {"filedata", content, metadata.value("filename", "f"), "application/octet-stream"},
        };
        return http.client()->Post("/api/v4.3/upload", http.auth(), items);
    }
    // The size is declared on its own and not taken from the content, so a caller has to keep the
    // two in step. The same object also opens a resumable upload. By default, a file of the same
    // name is replaced.
    static nlohmann::json meta(const std::string& parent, const std::string& name, std::size_t size,
                               int conflictHandling = 1) {
        return {{"filename", name},
                {"parentId", parent},
                {"fileSize", size},
                {"modified", "2024-02-03T04:05:06.789Z"},
                {"conflictHandling", conflictHandling}};
    }

    EmulatorFixture emu;
    EmulatorHttp http{emu};
};

TEST_F(FolderTreeTest, BackupClientsCarryTheirRootFolder) {
    auto created = http.postJson("/backup/clients", {{"id", "ABC-1"}, {"name", "Min Mac"}});
    ASSERT_EQ(created->status, 201) << created->body;
    const auto client = EmulatorHttp::json(created);
    EXPECT_EQ(client["id"], "ABC-1");
    EXPECT_EQ(client["name"], "Min Mac");
    ASSERT_TRUE(client["folderId"].is_string());

    // A repeated id, a repeated name and a missing name are each refused with 400. The list that
    // follows still holds one client, so none of the three was stored.
    EXPECT_EQ(http.postJson("/backup/clients", {{"id", "ABC-1"}, {"name", "Other"}})->status, 400);
    EXPECT_EQ(http.postJson("/backup/clients", {{"id", "ABC-2"}, {"name", "Min Mac"}})->status, 400);
    EXPECT_EQ(http.postJson("/backup/clients", {{"id", "ABC-3"}})->status, 400);

    auto list = EmulatorHttp::json(http.get("/backup/clients"));
    ASSERT_EQ(list["clients"].size(), 1u);
    EXPECT_EQ(list["clients"][0], client);
    EXPECT_EQ(EmulatorHttp::json(http.get("/backup/clients/ABC-1")), client);
    EXPECT_EQ(http.get("/backup/clients/nope")->status, 404);

    // Deleting a client takes its root folder along: the client and the listing of its folder both
    // answer 404 afterwards.
    EXPECT_EQ(http.del("/backup/clients/ABC-1")->status, 204);
    EXPECT_EQ(http.get("/backup/clients/ABC-1")->status, 404);
    EXPECT_EQ(http.get("/client/filelist/" + client["folderId"].get<std::string>())->status, 404);
}

TEST_F(FolderTreeTest, FolderIdCanBeWithheldForSomeReplies) {
    // The count goes down by replies, whatever their kind: the POST uses the first, the first GET
    // the second, and the next GET shows the id again.
    emu.server().hideFolderIdForReplies(emu.sub(), 2);
    auto created = EmulatorHttp::json(http.postJson("/backup/clients", {{"id", "C"}, {"name", "Mac"}}));
    EXPECT_FALSE(created.contains("folderId"));
    EXPECT_FALSE(EmulatorHttp::json(http.get("/backup/clients/C")).contains("folderId"));
    EXPECT_TRUE(EmulatorHttp::json(http.get("/backup/clients/C")).contains("folderId"));
}

TEST_F(FolderTreeTest, ListingIsFlatWithTheRootUnderTheNilUuid) {
    const std::string root = emu.createBackupClient("C1", "Mac");
    const std::string docs = createFolder(root, "Documents");
    const std::string deep = createFolder(docs, "Räkningar");
    ASSERT_EQ(multipart(meta(deep, "a.pdf", 3), "abc")->status, 201);
    ASSERT_EQ(multipart(meta(root, "top.txt", 0), "")->status, 201);

    // The listing holds the whole subtree at once and counts the root itself: Mac, Documents and
    // Räkningar make three folders. The tree has to be rebuilt from the parent ids.
    const auto list = listing(root);
    ASSERT_EQ(list["Dirs"].size(), 3u);
    ASSERT_EQ(list["Files"].size(), 2u);
    // Indexing by name works because no two folders in this tree share one.
    std::map<std::string, nlohmann::json> dirs;
    for (const auto& d : list["Dirs"])
        dirs[d["N"]] = d;
    EXPECT_EQ(dirs["Mac"]["I"], root);
    EXPECT_EQ(dirs["Mac"]["P"], kNil);
    EXPECT_EQ(dirs["Documents"]["P"], root);
    EXPECT_EQ(dirs["Räkningar"]["P"], docs);
    EXPECT_FALSE(dirs["Documents"].contains("D"));
    // Files name their folder under D and have no P, while folders use P and have no D.
    for (const auto& f : list["Files"]) {
        EXPECT_TRUE(f["A"].is_number_integer());
        EXPECT_FALSE(f.contains("P"));
        if (f["N"] == "a.pdf") {
            EXPECT_EQ(f["D"], deep);
            EXPECT_EQ(f["S"], 3);
            // The milliseconds sent as .789 come back padded to seven decimals.
            EXPECT_EQ(f["M"], "2024-02-03T04:05:06.7890000Z");
        }
    }
    // A sub-folder listed on its own is the root of its listing.
    const auto sub = listing(docs);
    // Documents and Räkningar remain, with a.pdf as the one file; top.txt lies outside this
    // subtree.
    ASSERT_EQ(sub["Dirs"].size(), 2u);
    EXPECT_EQ(sub["Files"].size(), 1u);
}

TEST_F(FolderTreeTest, NamesAreUniqueWithinAFolder) {
    const std::string root = emu.createBackupClient("C1", "Mac");
    createFolder(root, "X");
    createFolder(root, "X", 409);
    EXPECT_EQ(multipart(meta(root, "X", 1, 1), "a")->status, 409);  // a folder is never replaced by a file
    const std::string other = createFolder(root, "Y");
    createFolder(other, "X");  // the same name in another folder is fine
    createFolder("no-such-folder", "Z", 404);
    // The empty name, the two dot names and a name containing a slash cannot be used as a single
    // path component, and each is refused with 400.
    for (const char* bad : {"", ".", "..", "a/b"})
        createFolder(root, bad, 400);
}

TEST_F(FolderTreeTest, SameNameUploadReplacesOnlyWithConflictHandlingOne) {
    const std::string root = emu.createBackupClient("C1", "Mac");
    auto first = multipart(meta(root, "a.txt", 3), "one");
    ASSERT_EQ(first->status, 201);
    const std::string id = EmulatorHttp::json(first)["id"];

    // With conflictHandling 0 the upload is refused and the old content must stay readable.
    auto refused = multipart(meta(root, "a.txt", 3, 0), "two");
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(emu.server().fileContent(id), "one");

    // Replacing keeps the file's id and still answers 201, so a client cannot tell from the status
    // whether the name was new.
    auto replaced = multipart(meta(root, "a.txt", 5), "three");
    ASSERT_EQ(replaced->status, 201);
    EXPECT_EQ(EmulatorHttp::json(replaced)["id"], id);
    EXPECT_EQ(emu.server().fileContent(id), "three");
    EXPECT_EQ(listing(root)["Files"].size(), 1u);
}

TEST_F(FolderTreeTest, MoveRenamesAndReparents) {
    const std::string root = emu.createBackupClient("C1", "Mac");
    const std::string a = createFolder(root, "A");
    const std::string b = createFolder(a, "B");
    const std::string file = emu.uploadFile(root, "f.txt", "x");

    // One request both renames the file and moves it, here from the root to A/B.
    auto moved = http.postJson("/files/" + file + "/move", {{"name", "g.txt"}, {"parentID", b}, {"mode", 1}});
    ASSERT_EQ(moved->status, 200) << moved->body;
    const auto tree = emu.server().listTree(root);
    // The item is looked up by id, since its name and parent have just changed.
    const auto it = std::find_if(tree.begin(), tree.end(), [&](const auto& i) { return i.id == file; });
    ASSERT_NE(it, tree.end());
    EXPECT_EQ(it->name, "g.txt");
    EXPECT_EQ(it->parentId, b);

    struct Case {
        std::string id, parent, name;
        int mode, status;
    };
    // These moves are all refused, so they share the tree built above: A in the root, B in A, and
    // g.txt in B. The case with mode 2 repeats the file's present name and parent, so the mode is
    // the one thing left to refuse.
    const Case cases[] = {
        {a, b, "A", 1, 400},          // into its own subtree
        {file, b, "g.txt", 2, 400},   // unknown mode
        {"nope", root, "x", 1, 404},  // unknown item
        {file, "nope", "x", 1, 404},  // unknown parent
        {b, root, "A", 1, 409},       // name taken
        {root, a, "Mac", 1, 403},     // a client's root folder
    };
    for (const Case& c : cases) {
        auto r =
            http.postJson("/files/" + c.id + "/move", {{"name", c.name}, {"parentID", c.parent}, {"mode", c.mode}});
        EXPECT_EQ(r->status, c.status) << c.id << " -> " << c.parent << "/" << c.name << ": " << r->body;
    }
}

TEST_F(FolderTreeTest, DeleteRemovesWholeSubtreesAndFreesStorage) {
    const std::string root = emu.createBackupClient("C1", "Mac");
    const std::string a = createFolder(root, "A");
    // The two files add up to 1000 + 24 = 1024 bytes. Deleting A takes the first one with it and
    // leaves 24 in use.
    emu.uploadFile(a, "one", std::string(1000, 'x'));
    emu.uploadFile(root, "two", std::string(24, 'y'));
    auto storage = EmulatorHttp::json(http.get("/account/storage"));
    EXPECT_EQ(storage["used"], 1024);
    EXPECT_EQ(storage["available"], storage["size"].get<std::int64_t>() - 1024);

    EXPECT_EQ(http.del("/files/" + a)->status, 204);
    EXPECT_EQ(http.del("/files/" + a)->status, 404);
    // A client's root folder cannot be deleted as a folder; it goes when the client itself is
    // deleted.
    EXPECT_EQ(http.del("/files/" + root)->status, 403);
    EXPECT_EQ(listing(root)["Dirs"].size(), 1u);
    EXPECT_EQ(EmulatorHttp::json(http.get("/account/storage"))["used"], 24);
}

TEST_F(FolderTreeTest, FullAccountRefusesUploadsWith507) {
    const std::string root = emu.createBackupClient("C1", "Mac");
    // The limit is inclusive: 11 bytes are refused, exactly 10 fit, and after that a single byte
    // more is refused. A resumable upload is already turned down on opening, by its declared size.
    emu.server().setQuota(emu.sub(), 10);
    EXPECT_EQ(multipart(meta(root, "big", 11), std::string(11, 'b'))->status, 507);
    EXPECT_EQ(http.postJson("/upload/resumable", meta(root, "big", 11))->status, 507);
    EXPECT_EQ(multipart(meta(root, "fits", 10), std::string(10, 'b'))->status, 201);
    EXPECT_EQ(multipart(meta(root, "more", 1), "c")->status, 507);
    const auto storage = EmulatorHttp::json(http.get("/account/storage"));
    // Comparing whole objects also fails on an extra key. The outer parentheses are needed because
    // the macro would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(storage, (nlohmann::json{{"used", 10}, {"usedBackup", 10}, {"size", 10}, {"available", 0}}));
}

TEST_F(FolderTreeTest, AccountsSeeOnlyTheirOwnItems) {
    const std::string root = emu.createBackupClient("C1", "Mac");
    const std::string file = emu.uploadFile(root, "f", "x");
    const auto other = emu.server().createAccount("other@quillborn.test");
    // The items still exist, but the new token belongs to another account. The answer is 404, the
    // same as for an id that does not exist.
    http.setToken(other.accessToken);
    EXPECT_EQ(http.get("/client/filelist/" + root)->status, 404);
    EXPECT_EQ(http.get("/download/files/" + file)->status, 404);
    EXPECT_EQ(http.del("/files/" + file)->status, 404);
    EXPECT_TRUE(EmulatorHttp::json(http.get("/backup/clients"))["clients"].empty());
}

TEST_F(FolderTreeTest, PolicyAndWebLinksAreServedAsSet) {
    const auto defaults = EmulatorHttp::json(http.get("/backup/policy"));
    // The key is spelled "AvailibleSettings" in the reply, and the days are strings, not numbers.
    // Code that reads the policy has to match both.
    EXPECT_EQ(defaults["AutomaticDelete"]["AvailibleSettings"]["Days"], (nlohmann::json{"30", "60", "90"}));
    EXPECT_TRUE(EmulatorHttp::json(http.get("/settings/weburls"))["backupUrl"].is_string());

    emu.server().setPolicy(emu.sub(), R"({"MaxUploadSpeed":"8000000"})");
    emu.server().setWebUrls(emu.sub(), R"({"accountUrl":"https://example.test/account"})");
    // The raw body is compared, so a document that was set must be served back as the same text.
    EXPECT_EQ(http.get("/backup/policy")->body, R"({"MaxUploadSpeed":"8000000"})");
    EXPECT_EQ(http.get("/settings/weburls")->body, R"({"accountUrl":"https://example.test/account"})");
}

}  // namespace
}  // namespace quillborn::emulator
