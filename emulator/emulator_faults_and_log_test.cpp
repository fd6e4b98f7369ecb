/*
 * Exercises the faults a test can queue on the emulator and the log of requests it received. A
 * typical test queues a fault for a method and path, sends real HTTP requests through the
 * fixture's server, and checks that the fault changes as many replies as it was queued for before
 * normal service resumes. Faults can replace a reply, delay it, cut it short or alter its headers.
 * The log is then read from the server side, which also covers requests whose replies the client
 * did not get in full.
 */
#include "emulator/fault_book.h"
#include "emulator/testing/emulator_http.h"

#include <gtest/gtest.h>

namespace quillborn::emulator {
namespace {

class FaultsTest : public ::testing::Test {
public:
    // The declaration order matters: http is built from emu, so emu has to be constructed first,
    // and it is destroyed last.
    EmulatorFixture emu;
    EmulatorHttp http{emu};
};

TEST_F(FaultsTest, StatusSequenceThenNormalService) {
    // Both faults match the same request and are used up in the order they were queued: 503, then
    // 429, then the real answer with 200. A fault queued through queueStatuses gets a JSON body
    // naming the status, while queueFault sends the given body and headers as they are.
    emu.queueStatuses("GET", "/backup/policy", {503});
    emu.queueFault({.method = "GET",
                    .path = "/backup/policy",
                    .status = 429,
                    .body = "slow down",
                    .headers = {{"Retry-After", "7"}}});

    auto first = http.get("/backup/policy");
    EXPECT_EQ(first->status, 503);
    EXPECT_EQ(EmulatorHttp::json(first)["error"], "Service Unavailable");
    auto second = http.get("/backup/policy");
    EXPECT_EQ(second->status, 429);
    EXPECT_EQ(second->body, "slow down");
    EXPECT_EQ(second->get_header_value("Retry-After"), "7");
    EXPECT_EQ(http.get("/backup/policy")->status, 200);

    // The filter takes the path without the API prefix, but the logged path keeps it, as the last
    // check shows. Replies made by a fault are logged with the status that was sent.
    const auto seen = emu.requests("GET", "/backup/policy");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].status, 503);
    EXPECT_EQ(seen[1].status, 429);
    EXPECT_EQ(seen[2].status, 200);
    EXPECT_EQ(seen[0].path, "/api/v4.3/backup/policy");
}

TEST_F(FaultsTest, FaultsMatchByMethodAndPathPrefixAndCountDown) {
    // The trailing asterisk makes the path a prefix, and times = 2 spends the fault on two
    // matching requests. The GET below does not use up a turn. The third DELETE answers 204 and
    // not 404, which shows that the two refused ones left the file in place.
    emu.queueFault({.method = "DELETE", .path = "/files/*", .status = 500, .times = 2});
    const std::string root = emu.createBackupClient("C", "Mac");
    const std::string file = emu.uploadFile(root, "f", "x");

    EXPECT_EQ(http.get("/client/filelist/" + root)->status, 200);  // other method and path: untouched
    EXPECT_EQ(http.del("/files/" + file)->status, 500);
    EXPECT_EQ(http.del("/files/" + file)->status, 500);
    EXPECT_EQ(http.del("/files/" + file)->status, 204);
}

TEST_F(FaultsTest, InjectedUnauthorizedComesBeforeTheTokenCheck) {
    // An empty method lets the fault match this GET. The token is valid throughout, so the 401 can
    // come from the fault alone, and the same request succeeds right after.
    emu.queueStatuses("", "/backup/clients", {401});
    EXPECT_EQ(http.get("/backup/clients")->status, 401);
    EXPECT_EQ(http.get("/backup/clients")->status, 200);
}

TEST_F(FaultsTest, RefusedMultipartUploadKeepsItsStatus) {
    const std::string root = emu.createBackupClient("C", "Mac");
    const nlohmann::json metadata{{"filename", "f"},
                                  {"parentId", root},
                                  {"fileSize", 3},
                                  {"modified", "2024-02-03T04:05:06.789Z"},
                                  {"conflictHandling", 1}};
    const httplib::MultipartFormDataItems items{
        {"metadata", metadata.dump(), "", "application/json"},
        {"filedata", "abc", "f", "application/octet-stream"},
    };
    // A zero in queued means that no fault is queued for that case, so the refusal has to come
    // from the expired token.
    struct Case {
        const char* name;
        int queued;
        bool expiredToken;
        int expected;
    };
    const Case cases[] = {
        {"queued fault", 409, false, 409},
        {"expired token", 0, true, 401},
    };
    // Expiring the tokens is not undone between rounds, so the case that does it stands last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.queued)
            emu.queueStatuses("POST", "/upload", {c.queued});
        if (c.expiredToken)
            emu.server().expireAccessTokens(emu.sub());
        const auto refused = http.client()->Post(EmulatorHttp::api("/upload"), http.auth(), items);
        // A result without a response would mean the connection broke. The refusal has to reach
        // the client as a status even though the request carries a multipart body.
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, c.expected);
        // The tree is read directly from the server object, so this check works after the token
        // has expired. A refused upload must not leave its file behind.
        for (const auto& item : emu.server().listTree(root))
            EXPECT_NE(item.name, "f");
    }
}

TEST_F(FaultsTest, DroppedConnectionCutsTheBodyShort) {
    const std::string root = emu.createBackupClient("C", "Mac");
    const std::string content(200000, 'z');
    const std::string file = emu.uploadFile(root, "f", content);
    // No status is set, so the normal download starts and is cut after 100000 of its 200000 bytes.
    emu.queueFault({.path = "/download/files/*", .dropAfterBodyBytes = 100000});

    // A failed request yields no response object to read a body from, so the receiver collects the
    // bytes as they arrive.
    std::string received;
    auto r = http.client()->Get(EmulatorHttp::api("/download/files/" + file), http.auth(),
                                [&](const char* data, std::size_t size) {
                                    received.append(data, size);
                                    return true;
                                });
    EXPECT_FALSE(r);  // the body ended before its Content-Length
    EXPECT_EQ(received.size(), 100000u);
    EXPECT_EQ(http.get("/download/files/" + file)->body, content);  // once only
}

TEST_F(FaultsTest, DroppedConnectionAlsoCutsJsonAnswers) {
    // The same cut applies to a short JSON reply: after five bytes the body is incomplete and the
    // client reports a failed request.
    emu.queueFault({.path = "/backup/policy", .dropAfterBodyBytes = 5});
    EXPECT_FALSE(http.get("/backup/policy"));
}

TEST_F(FaultsTest, ChangedEtagFaultAffectsOneReply) {
    const std::string root = emu.createBackupClient("C", "Mac");
    const std::string file = emu.uploadFile(root, "f", "abcdef");
    // The ETag is fetched before the fault is queued. The fault names no method, so a later HEAD
    // on this path could use it up.
    const std::string etag = http.head("/download/files/" + file)->get_header_value("ETag");
    emu.queueFault({.path = "/download/files/*", .changeEtag = true});
    // If-Range asks for the range only if the ETag still matches. With the changed ETag the whole
    // file comes back with 200; the same request afterwards matches again and gets 206.
    auto r = http.get("/download/files/" + file, {{"Range", "bytes=2-"}, {"If-Range", etag}});
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(http.get("/download/files/" + file, {{"Range", "bytes=2-"}, {"If-Range", etag}})->status, 206);
}

TEST_F(FaultsTest, CannedAnswersKeepTheirWholeBodyForRangedRequests) {
    const std::string root = emu.createBackupClient("C", "Mac");
    const std::string file = emu.uploadFile(root, "f", "abcdef");
    Fault refused;
    refused.path = "/download/files/*";
    refused.status = 416;
    // If the range were applied to this canned body, its first three bytes would be lost and the
    // client would read "ge refused".
    refused.body = "range refused";
    emu.queueFault(refused);
    auto r = http.get("/download/files/" + file, {{"Range", "bytes=3-"}});
    EXPECT_EQ(r->status, 416);
    EXPECT_EQ(r->body, "range refused");
}

TEST_F(FaultsTest, OmittedValidatorsFaultAffectsOneReply) {
    const std::string root = emu.createBackupClient("C", "Mac");
    const std::string file = emu.uploadFile(root, "f", "abcdef");
    Fault bare;
    bare.path = "/download/files/*";
    // Status and body stay those of a normal download; just the two validator headers are missing.
    // The HEAD that follows finds them again, so one reply used up the fault.
    bare.omitValidators = true;
    emu.queueFault(bare);
    auto r = http.get("/download/files/" + file);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "abcdef");
    EXPECT_FALSE(r->has_header("ETag"));
    EXPECT_FALSE(r->has_header("Last-Modified"));
    auto next = http.head("/download/files/" + file);
    EXPECT_TRUE(next->has_header("ETag"));
    EXPECT_TRUE(next->has_header("Last-Modified"));
}

TEST_F(FaultsTest, RequestLogRecordsWhenEachRequestWasAnswered) {
    const std::string root = emu.createBackupClient("C", "Mac");
    const std::string file = emu.uploadFile(root, "f", "abcdef");
    Fault slow;
    slow.path = "/download/files/*";
    // The log keeps the arrival time and the answer time separately, so a delayed reply must show
    // a gap of at least these 50 ms.
    slow.delay = std::chrono::milliseconds(50);
    emu.queueFault(slow);
    ASSERT_EQ(http.get("/download/files/" + file)->status, 200);
    const auto seen = emu.requests("GET", "/download/files/*");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(seen[0].answered - seen[0].time, std::chrono::milliseconds(50));
}

TEST_F(FaultsTest, RequestLogRecordsWhatArrived) {
    const std::string root = emu.createBackupClient("C", "Mac");
    // Emptying the log here leaves exactly the two requests below for the size check, whatever the
    // setup caused.
    emu.clearRequests();
    http.postJson("/files", {{"name", "N"}, {"parentID", root}});
    // Sent without the auth headers, so the log must show no Authorization header. The query is
    // logged as it arrived: %2F stays encoded.
    http.client()->Get("/api/v4.3/nowhere?x=1&y=%2F");

    const auto seen = emu.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v4.3/files");
    EXPECT_EQ(seen[0].status, 201);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer " + emu.accessToken());
    // The expected size comes from serialising the same object again. This works because the JSON
    // library sorts the keys, which makes the text the same both times.
    EXPECT_EQ(seen[0].bodySize,
              static_cast<std::int64_t>(nlohmann::json({{"name", "N"}, {"parentID", root}}).dump().size()));
    EXPECT_EQ(seen[1].status, 404);
    EXPECT_EQ(seen[1].query, "x=1&y=%2F");
    EXPECT_FALSE(seen[1].hasHeader("Authorization"));
}

// A long run outgrows the log's window; its count still tells how many
// requests came since the last clear.
TEST(RequestLogWindow, CountsWhatItNoLongerHolds) {
    // The log holds at most kMaxEntries entries, while the received count goes on past that limit.
    // After five extra requests the two differ by five, and clear() sets the count back to zero.
    RequestLog log;
    for (std::size_t i = 0; i < RequestLog::kMaxEntries + 5; ++i) {
        log.add(ReceivedRequest{});
    }
    EXPECT_EQ(log.all().size(), RequestLog::kMaxEntries);
    EXPECT_EQ(log.receivedCount(), RequestLog::kMaxEntries + 5);
    log.clear();
    EXPECT_EQ(log.receivedCount(), 0u);
    log.add(ReceivedRequest{});
    EXPECT_EQ(log.receivedCount(), 1u);
}

TEST_F(FaultsTest, ControlApiOverHttp) {
    auto c = http.client();
    auto created =
        c->Post("/_emulator/accounts", R"({"username":"second@quillborn.test","quota":5})", "application/json");
    ASSERT_EQ(created->status, 201);
    const auto account = nlohmann::json::parse(created->body);
    EXPECT_EQ(account["apiUrl"], emu.server().apiUrl());

    ASSERT_EQ(c->Post("/_emulator/faults", R"([{"method":"GET","path":"/account/storage","status":502,"times":1}])",
                      "application/json")
                  ->status,
              200);
    // From here on the requests run as the second account. The quota of 5 set at its creation is
    // what tells its storage reply apart from that of the fixture's account.
    http.setToken(account["accessToken"]);
    EXPECT_EQ(http.get("/account/storage")->status, 502);
    auto storage = nlohmann::json::parse(http.get("/account/storage")->body);
    EXPECT_EQ(storage["size"], 5);

    auto log = nlohmann::json::parse(c->Get("/_emulator/requests")->body);
    ASSERT_EQ(log["requests"].size(), 2u);  // control requests are left out
    EXPECT_EQ(log["requests"][0]["status"], 502);

    const std::string sub = account["sub"];
    EXPECT_EQ(c->Post("/_emulator/accounts/" + sub + "/expire-tokens", "", "application/json")->status, 200);
    EXPECT_EQ(http.get("/account/storage")->status, 401);
}

TEST_F(FaultsTest, RedirectHelperPointsElsewhere) {
    // The target is this same server under the name localhost, so it differs from the loopback
    // address in host name alone. It has to be encoded to survive as one query parameter, and must
    // come back decoded in Location.
    const std::string target = "http://localhost:" + std::to_string(emu.server().port()) + "/_emulator/echo";
    auto r = http.client()->Get("/_emulator/redirect?to=" + httplib::detail::encode_query_param(target), http.auth());
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), target);
}

TEST_F(FaultsTest, OversizedBodiesOnOrdinaryRoutesAreRefused) {
    // This is 17 MiB, far below the server-wide payload limit of 1 << 40 bytes, so the refusal
    // comes from a lower limit on ordinary routes.
    const std::string big(17 << 20, 'x');
    auto r = http.client()->Post("/api/v4.3/files", http.auth(), big, "application/json");
    // The answer goes out before the body is read, so the sender may see the
    // connection close instead of the 413.
    if (r) {
        EXPECT_EQ(r->status, 413);
    }
    // The log settles the outcome even if the client saw nothing but a closed connection.
    const auto seen = emu.requests("POST", "/files");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 413);
}

}  // namespace
}  // namespace quillborn::emulator
