// The endpoint groups against the emulator: backup clients, file tree
// operations, web links and the policy, as the server sees the requests.

#include "api/backup_clients_api.h"
#include "api/backup_policy.h"
#include "api/files_api.h"
#include "api/policy_api.h"
#include "api/testing/api_test_bed.h"
#include "api/testing/qt_printers.h"
#include "api/web_urls_api.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace quillborn {
namespace endpoint_groups_test {

// A namespace-scope constant has static storage, so the coroutine lambdas below can use this token
// without capturing it.
const CancellationToken kNotCancelled = CancellationToken::none();

// Requests are recorded and faults are matched with this prefix, while APIError::endpoint() is
// compared without it.
const std::string kBase = "/api/v4.3";

TEST(BackupClientsEndpoints, CreateListGetAndDeleteAClient) {
    ApiTestBed bed;
    auto client = bed.client;
    // The client comes in as a parameter because a coroutine copies its parameters into its own
    // frame, whereas captures stay in the lambda object and are lost if that object dies first.
    auto flow = [](std::shared_ptr<APIClient> c) -> QCoro::Task<std::pair<BackupClient, BackupClientsResponse>> {
        BackupClientsAPI api(c);
        const BackupClient created =
            co_await api.create("11111111-2222-3333-4444-555555555555", "Annas Mac", kNotCancelled);
        // Listed between create and delete, so exactly the one new client is expected in the
        // reply.
        const BackupClientsResponse listed = co_await api.list(kNotCancelled);
        const BackupClient fetched = co_await api.get(created.id, kNotCancelled);
        // Only EXPECT macros work inside a coroutine: a failing ASSERT expands to a plain return,
        // which a coroutine may not contain.
        EXPECT_EQ(fetched, created);
        co_await api.deleteClient(created.id, kNotCancelled);
        co_return std::make_pair(created, listed);
    };

    const auto [created, listed] = bed.run(flow(client));

    EXPECT_EQ(created.name, "Annas Mac");
    // ASSERT ends the test here on a wrong size, so the index below never reads an empty list.
    ASSERT_EQ(listed.clients.size(), 1);
    EXPECT_EQ(listed.clients[0].id, created.id);
    const auto posts = bed.requests("POST", kBase + "/backup/clients");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(posts[0].header("X-OEM"), "Quillborn Mac");
    EXPECT_TRUE(posts[0].header("User-Agent").starts_with("QuillbornBackup-mac/"));
    EXPECT_EQ(bed.requests("DELETE", kBase + "/backup/clients/" + created.id.toStdString()).size(), 1u);
}

TEST(BackupClientsEndpoints, AnUnknownClientIsHttp404NamingItsPath) {
    ApiTestBed bed;
    auto client = bed.client;
    try {
        bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<BackupClient> {
            co_return co_await BackupClientsAPI(c).get("missing", kNotCancelled);
        }(client));
        // Reached only when the call did not throw, which would otherwise let the test pass
        // without checking anything.
        FAIL();
    } catch (const APIError& error) {
        EXPECT_TRUE(error.isNotFound());
        EXPECT_EQ(error.endpoint(), "/backup/clients/missing");
    }
}

TEST(BackupClientsEndpoints, AClientWithoutFolderYetHasNoFolderId) {
    ApiTestBed bed;
    bed.emu.createBackupClient("c1", "Mac");
    // Must come before the list call, whose reply is the one expected to lack the folder id.
    bed.emu.server().hideFolderIdForReplies(bed.emu.sub(), 1);
    const auto listed = bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<BackupClientsResponse> {
        co_return co_await BackupClientsAPI(c).list(kNotCancelled);
    }(bed.client));
    ASSERT_EQ(listed.clients.size(), 1);
    // A missing folder id has to decode as an empty optional and must not fail the whole listing.
    EXPECT_FALSE(listed.clients[0].folderId.has_value());
}

struct EmptyReplyCase {
    const char* body;
    bool succeeds;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EmptyReplyCase; without it a failing case would be shown as raw bytes.
void PrintTo(const EmptyReplyCase& c, std::ostream* os) {
    *os << "body \"" << c.body << "\"";
}

class DeleteReplies : public ::testing::TestWithParam<EmptyReplyCase> {};

// The status is 200 for each body, so the body alone decides the outcome. EmptyResponse::decode by
// itself accepts {} and [1] but throws on an empty body, since its wrapped form [] has no element;
// the success expected there cannot come from that decoder.
TEST_P(DeleteReplies, SucceedOnEmptyOrAnyJsonAndFailOnOtherText) {
    ApiTestBed bed;
    emulator::Fault reply;
    reply.method = "DELETE";
    reply.path = kBase + "/files/*";
    reply.status = 200;
    reply.body = GetParam().body;
    bed.emu.queueFault(reply);
    // Wrapped in a lambda so that both the no-throw and the throw expectation can run the same
    // call.
    auto run = [&] {
        bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<void> {
            co_await FilesAPI(c).deleteItem("item-1", kNotCancelled);
        }(bed.client));
    };
    if (GetParam().succeeds) {
        EXPECT_NO_THROW(run());
    } else {
        EXPECT_THROW(run(), APIError);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, DeleteReplies,
                         ::testing::Values(EmptyReplyCase{"", true}, EmptyReplyCase{"{}", true},
                                           EmptyReplyCase{"[1]", true}, EmptyReplyCase{"deleted", false}));

// Counterpart to the delete replies: a listing has required content, so a 200 status with no body
// set must end as a decoding error and not as an empty list.
TEST(FilesEndpoints, AnEmptySuccessReplyFailsTheListingWithDecoding) {
    ApiTestBed bed;
    emulator::Fault reply;
    reply.method = "GET";
    reply.path = kBase + "/client/filelist/*";
    reply.status = 200;
    bed.emu.queueFault(reply);
    try {
        bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<BackupFilelistResponse> {
            co_return co_await FilesAPI(c).backupFilelist("folder", kNotCancelled);
        }(bed.client));
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::decoding);
        EXPECT_EQ(error.endpoint(), "/client/filelist/folder");
    }
}

TEST(FilesEndpoints, CreateMoveListAndDeleteInOneBackupTree) {
    ApiTestBed bed;
    const QString root = QString::fromStdString(bed.emu.createBackupClient("c1", "Mac"));
    const QString fileId = QString::fromStdString(bed.emu.uploadFile(root.toStdString(), "a.txt", "hello"));
    bed.clock.setNow(QDateTime::fromString("2025-03-04T05:06:07.089Z", Qt::ISODateWithMs));
    // Drops whatever the set-up recorded, so the count of POST requests below covers the flow
    // alone.
    bed.emu.clearRequests();

    auto flow = [](std::shared_ptr<APIClient> c, QString rootId, QString file) -> QCoro::Task<BackupFilelistResponse> {
        FilesAPI files(c);
        // The order matters: the move needs the id from the folder's reply, and the listing comes
        // last to show the result of both.
        const CreateFolderResponse folder = co_await files.createFolder("Docs", rootId, 0, kNotCancelled);
        co_await files.moveItem(file, "b.txt", folder.id, kNotCancelled);
        co_return co_await files.backupFilelist(rootId, kNotCancelled);
    };
    const BackupFilelistResponse list = bed.run(flow(bed.client, root, fileId));

    const auto creates = bed.requests("POST", kBase + "/files");
    ASSERT_EQ(creates.size(), 1u);
    // The listed folder is itself an entry, so the two are the root and Docs.
    ASSERT_EQ(list.dirs.size(), 2);
    ASSERT_EQ(list.files.size(), 1);
    EXPECT_EQ(list.files[0].name, "b.txt");
    // The uploaded text "hello" has five bytes, and the move must not change that.
    EXPECT_EQ(list.files[0].size, 5);
    // Entries are searched for by content, so the test does not depend on the order in which the
    // server lists them.
    const auto root_entry =
        std::find_if(list.dirs.begin(), list.dirs.end(), [](const BackupDir& d) { return d.parentId == kNilFolderId; });
    // Guards the dereference that follows, since reading through the end iterator is undefined.
    ASSERT_NE(root_entry, list.dirs.end());
    EXPECT_EQ(root_entry->id, root);
    const auto docs =
        std::find_if(list.dirs.begin(), list.dirs.end(), [](const BackupDir& d) { return d.name == "Docs"; });
    ASSERT_NE(docs, list.dirs.end());
    // The file was uploaded under the root, so Docs as its parent shows that one call both renamed
    // and moved it.
    EXPECT_EQ(list.files[0].parentId, docs->id);
}

// Records the thread that decoded it.
struct DecodingThread {
    // Given to get() as the response type, this turns the decode step into a probe: the reply's
    // bytes are ignored and only the running thread is kept.
    QThread* thread = nullptr;
    static DecodingThread decode(const QByteArray&) { return {QThread::currentThread()}; }
};

TEST(FilesEndpoints, BulkRepliesAreDecodedOffTheCallersThreadAndTheCallResumesOnIt) {
    ApiTestBed bed;
    const QString root = QString::fromStdString(bed.emu.createBackupClient("c1", "Mac"));
    const QString path = "/client/filelist/" + root;
    for (const bool bulk : {true, false}) {
        auto call = [](std::shared_ptr<APIClient> c, QString path,
                       bool bulk) -> QCoro::Task<std::pair<QThread*, QThread*>> {
            const CallOptions options{.bulk = bulk};
            const DecodingThread decoded = co_await c->get<DecodingThread>(path, {}, options, kNotCancelled);
            // Evaluated after the co_await, so the second pointer is the thread on which the call
            // resumed.
            co_return std::pair{decoded.thread, QThread::currentThread()};
        };
        const auto [decodedOn, resumedOn] = bed.run(call(bed.client, path, bulk));
        // With bulk true the two threads must differ, so the comparison has to give false; with
        // bulk false decoding stays on the caller's thread and it has to give true.
        EXPECT_EQ(decodedOn == QThread::currentThread(), !bulk) << "bulk " << bulk;
        EXPECT_EQ(resumedOn, QThread::currentThread());
    }
    const FileListing listing = bed.run([](std::shared_ptr<APIClient> c, QString id) -> QCoro::Task<FileListing> {
        co_return co_await FilesAPI(c).fileListing(id, kNotCancelled);
    }(bed.client, root));
    const BackupFilelistResponse response =
        bed.run([](std::shared_ptr<APIClient> c, QString id) -> QCoro::Task<BackupFilelistResponse> {
            co_return co_await FilesAPI(c).backupFilelist(id, kNotCancelled);
        }(bed.client, root));
    // The compact and the plain form of the same folder must hold equal entries in equal order,
    // since the lists are compared element by element.
    EXPECT_EQ(listing.toResponse(), response);
    EXPECT_EQ(listing.dirs().size(), 1u);
}

TEST(FilesEndpoints, FolderCreationAndMoveSendTheirBodiesExactly) {
    // 07:06:07 at +02:00 is 05:06:07 in UTC, so the second date checks the conversion. The
    // whole-second dates check that .000 is still written.
    const CreateFolderRequest request("Docs", "p1",
                                      QDateTime::fromString("2025-03-04T05:06:07.089Z", Qt::ISODateWithMs),
                                      QDateTime::fromString("2025-03-04T07:06:07+02:00", Qt::ISODate),
                                      QDateTime::fromString("2025-03-04T05:06:07Z", Qt::ISODate), 0);
    // QJsonObject keeps its keys sorted, which makes the compact text stable enough to compare as
    // a whole.
    EXPECT_EQ(
        QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact),
        R"({"accessed":"2025-03-04T05:06:07.000Z","attributes":0,"created":"2025-03-04T05:06:07.089Z","modified":"2025-03-04T05:06:07.000Z","name":"Docs","parentID":"p1"})");
}

TEST(PolicyAndWebLinks, AreFetchedAndDecodedFromTheServersDocuments) {
    ApiTestBed bed;
    // Both values are sent as strings although they stand for a flag and a number. The speed is
    // divided by eight on its way to bytes: 800 / 8 = 100.
    bed.emu.server().setPolicy(bed.emu.sub(), R"({"Blacklist":{"Hidden":"0"},"MaxDownloadSpeed":"800"})");
    // The unknown key "extra" must be ignored, and the absent backup link must come out as an
    // empty optional.
    bed.emu.server().setWebUrls(bed.emu.sub(), R"({"accountUrl":"https://example.com/account","extra":1})");
    auto flow = [](std::shared_ptr<APIClient> c) -> QCoro::Task<std::pair<PolicyDTO, WebUrlsResponse>> {
        const PolicyDTO policy = co_await PolicyAPI(c).fetch(kNotCancelled);
        const WebUrlsResponse urls = co_await WebUrlsAPI(c).fetch(kNotCancelled);
        co_return std::make_pair(policy, urls);
    };

    const auto [policy, urls] = bed.run(flow(bed.client));

    const BackupPolicy resolved(policy);
    EXPECT_TRUE(resolved.includeHidden);
    EXPECT_EQ(resolved.maxDownloadSpeedBytes(), 100);
    EXPECT_EQ(urls.accountUrl, QStringLiteral("https://example.com/account"));
    EXPECT_FALSE(urls.backupUrl.has_value());
}

TEST(PolicyAndWebLinks, AWrongTypeInTheDocumentFailsTheFetchWithDecoding) {
    ApiTestBed bed;
    // A number where a text is required: the fetch must fail and not treat the link as missing.
    bed.emu.server().setWebUrls(bed.emu.sub(), R"({"supportUrl":5})");
    try {
        bed.run([](std::shared_ptr<APIClient> c) -> QCoro::Task<WebUrlsResponse> {
            co_return co_await WebUrlsAPI(c).fetch(kNotCancelled);
        }(bed.client));
        FAIL();
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::decoding);
        // Only the prefix is compared, which leaves the decoder's own wording after the colon free
        // to change.
        EXPECT_TRUE(error.description().startsWith("Decoding failed on /settings/weburls: ")) << error.what();
    }
}

}  // namespace endpoint_groups_test
}  // namespace quillborn
