/*
 * Exercises uploads and downloads over HTTP, then compares the answers with what the server object
 * reports about its store. A resumable upload runs through the fixture: open() creates a session,
 * chunk() sends bytes at an offset, and status() asks how much is held. An unfinished session
 * answers 308 with the held range, the chunk that completes the file answers 201 with its record,
 * and a session that is gone answers 404. Multipart uploads send metadata and content in one
 * request instead. Each test gets its own fixture, and so its own emulator and root folder.
 */
#include "emulator/testing/emulator_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillborn::emulator {
namespace {

class TransferTest : public ::testing::Test {
public:
    // Runs after emu and http are constructed, so the server can already take the root folder that
    // the uploads use as their parent.
    TransferTest() { root = emu.createBackupClient("C1", "Mac"); }

    // Returns whatever the server names the session by: the bare id, or an absolute URL after
    // setUploadIdsAsUrls(true). It checks with EXPECT because ASSERT macros do not compile in a
    // function that returns a value.
    std::string open(const std::string& name, std::size_t size) {
        auto r = http.postJson("/upload/resumable", {{"filename", name},
                                                     {"parentId", root},
                                                     {"fileSize", size},
                                                     {"modified", "2024-03-04T05:06:07.000Z"},
                                                     {"conflictHandling", 1}});
        EXPECT_EQ(r->status, 200) << r->body;
        return EmulatorHttp::json(r)["uploadId"];
    }
    // Content-Range names the last byte, not the one after it: four bytes at offset 6 of 10 give
    // "bytes 6-9/10". The bytes must not be empty, since at offset 0 the subtraction would wrap
    // round.
    httplib::Result chunk(const std::string& id, std::size_t first, const std::string& bytes, std::size_t total) {
        const std::string range = "bytes " + std::to_string(first) + "-" + std::to_string(first + bytes.size() - 1)
                                  + "/" + std::to_string(total);
        return http.put("/upload/resumable?uploadid=" + id, bytes, {{"Content-Range", range}});
    }
    httplib::Result status(const std::string& id, std::size_t total) {
        return http.put("/upload/resumable?uploadid=" + id, "",
                        {{"Content-Range", "bytes */" + std::to_string(total)}});
    }

    EmulatorFixture emu;
    EmulatorHttp http{emu};
    std::string root;
};

TEST_F(TransferTest, ResumableUploadAcknowledgesWithRangeAndStoresTheFile) {
    const std::string content = "0123456789";
    const std::string id = open("ten.bin", content.size());

    auto nothing = status(id, 10);
    EXPECT_EQ(nothing->status, 308);
    // With nothing held the range has no end, which keeps it apart from "bytes=0-0", one byte
    // held.
    EXPECT_EQ(nothing->get_header_value("Range"), "bytes=0-");

    auto part = chunk(id, 0, content.substr(0, 4), 10);
    EXPECT_EQ(part->status, 308);
    EXPECT_EQ(part->get_header_value("Range"), "bytes=0-3");
    auto held = status(id, 10);
    EXPECT_EQ(held->status, 308);
    EXPECT_EQ(held->get_header_value("Range"), "bytes=0-3");

    // A chunk past the held offset takes nothing; one overlapping it is accepted.
    auto gap = chunk(id, 6, content.substr(6), 10);
    EXPECT_EQ(gap->status, 308);
    EXPECT_EQ(gap->get_header_value("Range"), "bytes=0-3");
    // Four bytes are held and this chunk covers 2 to 5, so only bytes 4 and 5 are new and the held
    // range grows to 0-5.
    EXPECT_EQ(chunk(id, 2, content.substr(2, 4), 10)->get_header_value("Range"), "bytes=0-5");

    auto last = chunk(id, 6, content.substr(6), 10);
    ASSERT_EQ(last->status, 201) << last->body;
    EXPECT_EQ(last->get_header_value("Range"), "bytes=0-9");
    const std::string fileId = EmulatorHttp::json(last)["id"];
    EXPECT_EQ(emu.server().fileContent(fileId), content);
    // The finished session still answers a status query, although it no longer counts as open. A
    // client that lost the 201 can thus learn that its file was stored.
    EXPECT_EQ(status(id, 10)->status, 200);
    EXPECT_TRUE(emu.server().openUploadSessions(emu.sub()).empty());
}

TEST_F(TransferTest, SessionsCanBeNamedByAbsoluteUrl) {
    emu.server().setUploadIdsAsUrls(true);
    const std::string url = open("u.bin", 2);
    const std::string prefix = emu.server().apiUrl() + "/upload/resumable?uploadid=";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    // chunk() puts the id into a path of its own, so the URL is cut back to the bare id.
    const std::string id = url.substr(prefix.size());
    EXPECT_EQ(chunk(id, 0, "ok", 2)->status, 201);
}

TEST_F(TransferTest, ChunkRefusals) {
    const std::string id = open("f", 10);
    struct Case {
        const char* name;
        std::string contentRange, body;
        int status;
    };
    // The body is four bytes each time, so each case breaks one rule: a total other than the 10
    // the session was opened with, a last byte beyond index 9, a span of five bytes for a body of
    // four, and a unit that is not bytes.
    const Case cases[] = {
        {"total differs", "bytes 0-3/11", "abcd", 400},
        {"past the end", "bytes 8-11/10", "abcd", 400},
        {"length differs from span", "bytes 0-4/10", "abcd", 400},
        {"garbage", "items 0-3/10", "abcd", 400},
    };
    for (const Case& c : cases) {
        auto r = http.put("/upload/resumable?uploadid=" + id, c.body, {{"Content-Range", c.contentRange}});
        EXPECT_EQ(r->status, c.status) << c.name;
    }
    // Refused chunks leave the session open and add nothing to it.
    EXPECT_EQ(status(id, 10)->get_header_value("Range"), "bytes=0-");
    EXPECT_EQ(status("no-such-session", 10)->status, 404);
}

TEST_F(TransferTest, ExpiredAndCancelledSessionsAreGone) {
    const std::string expired = open("a", 4);
    // Gives the session two held bytes first, to show that expiry also ends an upload already
    // under way.
    ASSERT_EQ(chunk(expired, 0, "ab", 4)->status, 308);
    emu.server().expireUploadSession(expired);
    EXPECT_EQ(status(expired, 4)->status, 404);
    EXPECT_EQ(chunk(expired, 2, "cd", 4)->status, 404);

    const std::string cancelled = open("b", 4);
    EXPECT_EQ(http.del("/upload/resumable?uploadid=" + cancelled)->status, 204);
    EXPECT_EQ(status(cancelled, 4)->status, 404);
    // Cancelling twice is not idempotent in its status: 204 the first time, 404 after that.
    EXPECT_EQ(http.del("/upload/resumable?uploadid=" + cancelled)->status, 404);

    // Opened after the two sessions above are gone, so this one tests expiry by account and not by
    // id.
    const std::string other = open("c", 4);
    emu.server().expireUploadSessions(emu.sub());
    EXPECT_EQ(status(other, 4)->status, 404);
}

TEST_F(TransferTest, ALastChunkRefusedAtCompletionKeepsItsBytes) {
    const std::string id = open("q.bin", 4);
    ASSERT_EQ(chunk(id, 0, "ab", 4)->status, 308);
    // The session was opened under the earlier quota; lowering it to one byte now makes the upload
    // fail only when the file is about to be stored.
    emu.server().setQuota(emu.sub(), 1);
    EXPECT_EQ(chunk(id, 2, "cd", 4)->status, 507);
    auto held = status(id, 4);
    EXPECT_EQ(held->status, 308);
    // All four bytes are held although the chunk was answered with 507, so the client need not
    // send them again from the start.
    EXPECT_EQ(held->get_header_value("Range"), "bytes=0-3");
    EXPECT_EQ(emu.server().openUploadSessions(emu.sub()), std::vector<std::string>{id});

    emu.server().setQuota(emu.sub(), 1 << 20);
    // Every byte is already held, yet it takes another chunk to retry the completion; this one
    // just overlaps the held bytes.
    auto stored = chunk(id, 2, "cd", 4);
    ASSERT_EQ(stored->status, 201) << stored->body;
    EXPECT_EQ(emu.server().fileContent(EmulatorHttp::json(stored)["id"]), "abcd");
    EXPECT_EQ(status(id, 4)->status, 200);
}

// A file sent in one chunk is stored without a part file: a small one with
// the file's row, a larger one straight among the contents. Either way a
// refused completion keeps the bytes for a later chunk, a resend of the
// whole file after earlier chunks replaces them, and the stored file
// downloads whole and in ranges.
TEST_F(TransferTest, OneChunkFilesKeepTheirBytesAndDownload) {
    // 65536 and 65537 bytes lie on either side of 64 KiB, so a way of storing that changes at that
    // size is tried on both sides.
    for (const std::size_t size : {std::size_t(5), std::size_t(64 * 1024), std::size_t(64 * 1024 + 1)}) {
        SCOPED_TRACE(size);
        std::string content(size, 'x');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + i % 26);
        const std::string name = "one-" + std::to_string(size);

        const std::string refused = open(name, size);
        emu.server().setQuota(emu.sub(), 1);
        EXPECT_EQ(chunk(refused, 0, content, size)->status, 507);
        EXPECT_EQ(status(refused, size)->get_header_value("Range"), "bytes=0-" + std::to_string(size - 1));
        emu.server().setQuota(emu.sub(), 1 << 30);
        // Resends only the last byte, for size 5 as "bytes 4-4/5". The stored content can be whole
        // only if the refused chunk was kept.
        auto stored = chunk(refused, size - 1, content.substr(size - 1), size);
        ASSERT_EQ(stored->status, 201) << stored->body;
        EXPECT_EQ(emu.server().fileContent(EmulatorHttp::json(stored)["id"]), content);

        // The name now belongs to the file just stored. That does not stop a new session, whereas
        // a folder of the same name would give 409.
        const std::string resent = open(name, size);
        // '#' does not occur in the content, so this byte would show up in the comparison if the
        // full resend did not replace it.
        ASSERT_EQ(chunk(resent, 0, std::string(1, '#'), size)->status, 308);
        auto whole = chunk(resent, 0, content, size);
        ASSERT_EQ(whole->status, 201) << whole->body;
        const std::string fileId = EmulatorHttp::json(whole)["id"];
        EXPECT_EQ(emu.server().fileContent(fileId), content);

        auto all = http.get("/download/files/" + fileId);
        EXPECT_EQ(all->status, 200);
        EXPECT_EQ(all->body, content);
        auto tail = http.get("/download/files/" + fileId, {{"Range", "bytes=2-"}});
        EXPECT_EQ(tail->status, 206);
        EXPECT_EQ(tail->body, content.substr(2));
    }
}

TEST_F(TransferTest, OpeningASessionChecksTheTargetFirst) {
    struct Case {
        nlohmann::json metadata;
        int status;
    };
    // Must exist before the second case, which asks for a file under the name of this folder.
    emu.server().createFolder(emu.sub(), root, "taken");
    // In order: an unknown parent, a name held by a folder, a size sent as a string, a time that
    // cannot be parsed, and no conflictHandling at all. Each is refused when the session is
    // opened, before any content is sent.
    const Case cases[] = {
        {{{"filename", "x"},
          {"parentId", "nope"},
          {"fileSize", 1},
          {"modified", "2024-01-01T00:00:00Z"},
          {"conflictHandling", 1}},
         404},
        {{{"filename", "taken"},
          {"parentId", root},
          {"fileSize", 1},
          {"modified", "2024-01-01T00:00:00Z"},
          {"conflictHandling", 1}},
         409},
        {{{"filename", "x"},
          {"parentId", root},
          {"fileSize", "1"},
          {"modified", "2024-01-01T00:00:00Z"},
          {"conflictHandling", 1}},
         400},
        {{{"filename", "x"}, {"parentId", root}, {"fileSize", 1}, {"modified", "yesterday"}, {"conflictHandling", 1}},
         400},
        {{{"filename", "x"}, {"parentId", root}, {"fileSize", 1}, {"modified", "2024-01-01T00:00:00Z"}}, 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http.postJson("/upload/resumable", c.metadata)->status, c.status) << c.metadata.dump();
}

TEST_F(TransferTest, DownloadHeadAndRanges) {
    const std::string content = "The quick brown fox";
    // The name and the time are chosen for the headers below. The letter ä is two bytes in UTF-8
    // and becomes two underscores in the plain filename, each quote becomes one, and the half
    // second is dropped from Last-Modified.
    const std::string id = emu.uploadFile(root, "Räkning \"1\".txt", content, "2024-03-04T05:06:07.500Z");

    auto head = http.head("/download/files/" + id);
    ASSERT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(head->get_header_value("Last-Modified"), "Mon, 04 Mar 2024 05:06:07 GMT");
    // (the test's HTTP client percent-decodes header values it reads)
    EXPECT_EQ(head->get_header_value("Content-Disposition")
                  .rfind("attachment; filename=\"R__kning _1_.txt\"; "
                         "filename*=UTF-8''",
                         0),
              0u);
    const std::string etag = head->get_header_value("ETag");
    // Three characters are the least for a tag that is not empty: two quotes and one character
    // between them. A leading quote also means a strong tag, as a weak one starts with W/.
    ASSERT_GE(etag.size(), 3u);
    EXPECT_EQ(etag.front(), '"');
    EXPECT_TRUE(head->body.empty());

    EXPECT_EQ(http.get("/download/files/" + id)->body, content);

    struct Case {
        std::string range, ifRange;
        int status;
        std::string body, contentRange;
    };
    // The file has 19 bytes, so its last index is 18. A suffix of 3 starts at 19 - 3 = 16, an end
    // of 100 is cut to 18, and a start at 19 is already outside, hence 416. If-Range accepts the
    // current ETag or the date; with any other tag the range is ignored and the whole file comes
    // with 200. Two ranges in one request are answered with the whole file as well.
    const Case cases[] = {
        {"bytes=4-8", "", 206, "quick", "bytes 4-8/19"},
        {"bytes=16-", "", 206, "fox", "bytes 16-18/19"},
        {"bytes=-3", "", 206, "fox", "bytes 16-18/19"},
        {"bytes=16-100", "", 206, "fox", "bytes 16-18/19"},
        {"bytes=4-", etag, 206, content.substr(4), "bytes 4-18/19"},
        {"bytes=4-", "Mon, 04 Mar 2024 05:06:07 GMT", 206, content.substr(4), "bytes 4-18/19"},
        {"bytes=4-", "\"changed\"", 200, content, ""},
        {"bytes=0-1,4-5", "", 200, content, ""},
        {"bytes=19-", "", 416, "", "bytes */19"},
    };
    for (const Case& c : cases) {
        httplib::Headers headers{{"Range", c.range}};
        if (!c.ifRange.empty())
            headers.emplace("If-Range", c.ifRange);
        auto r = http.get("/download/files/" + id, headers);
        ASSERT_TRUE(r) << c.range;
        EXPECT_EQ(r->status, c.status) << c.range << " / " << c.ifRange;
        // The body of a 416 is left unchecked; only its status and Content-Range matter here.
        if (c.status != 416) {
            EXPECT_EQ(r->body, c.body) << c.range;
        }
        // An absent header reads as an empty string, so the 200 cases also check that no
        // Content-Range is sent.
        EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange) << c.range;
    }
}

TEST_F(TransferTest, ChangedEtagTurnsARangedResumeIntoAWholeDownload) {
    const std::string id = emu.uploadFile(root, "f", "abcdef");
    // Taken before the change, as a client would remember it from a download that broke off.
    const std::string etag = http.head("/download/files/" + id)->get_header_value("ETag");
    emu.server().changeEtag(id);
    auto r = http.get("/download/files/" + id, {{"Range", "bytes=3-"}, {"If-Range", etag}});
    // Serving bytes 3 to 5 here would let a client join the halves of two different versions.
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "abcdef");
    EXPECT_NE(r->get_header_value("ETag"), etag);
}

TEST_F(TransferTest, MissingFilesAndFoldersAre404) {
    EXPECT_EQ(http.get("/download/files/nope")->status, 404);
    // The root id exists but names a folder, which the download endpoint treats like an unknown
    // file.
    EXPECT_EQ(http.head("/download/files/" + root)->status, 404);
}

TEST_F(TransferTest, EmptyFileDownloadsAsZeroBytes) {
    const std::string id = emu.uploadFile(root, "empty", "");
    auto r = http.get("/download/files/" + id);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Length"), "0");
    // An empty file has no byte 0, so even the range that asks for everything cannot be satisfied.
    EXPECT_EQ(http.get("/download/files/" + id, {{"Range", "bytes=0-"}})->status, 416);
}

TEST_F(TransferTest, LargeUploadAndDownloadStreamIntact) {
    // Sizes off the emulator's 1 MiB write blocks, so chunks start and end inside them.
    std::string content((24 << 20) + 4097, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::size_t chunkSize = (8 << 20) + 1;
    const std::string id = open("big.bin", content.size());
    std::string fileId;
    for (std::size_t at = 0; at < content.size(); at += chunkSize) {
        auto r = chunk(id, at, content.substr(at, chunkSize), content.size());
        // Only the chunk that reaches the end may answer 201; the three before it must answer 308.
        ASSERT_EQ(r->status, at + chunkSize < content.size() ? 308 : 201);
        if (r->status == 201)
            fileId = EmulatorHttp::json(r)["id"];
    }
    auto whole = http.get("/download/files/" + fileId);
    ASSERT_EQ(whole->status, 200);
    // Compared inside EXPECT_TRUE so that a failure does not print some 24 MiB of content.
    EXPECT_TRUE(whole->body == content);
    auto tail = http.get("/download/files/" + fileId, {{"Range", "bytes=20000000-"}});
    EXPECT_TRUE(tail->body == content.substr(20000000));
}

}  // namespace
}  // namespace quillborn::emulator

namespace quillborn::emulator {
namespace {

// The multipart body exactly as the client lays it out, byte for byte.
std::string clientMultipartBody(const std::string& boundary, const nlohmann::json& metadata,
                                const std::string& quotedName, const std::string& encodedName,
                                const std::string& content) {
    // The content is appended as a std::string and so keeps any zero bytes. The CRLF before the
    // closing boundary belongs to the delimiter, not to the content.
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"metadata\"\r\n"
           + "Content-Type: application/json\r\n\r\n" + metadata.dump() + "\r\n--" + boundary + "\r\n"
           + "Content-Disposition: form-data; name=\"filedata\"; filename=\"" + quotedName + "\"; filename*=UTF-8''"
           + encodedName + "\r\n" + "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary
           + "--\r\n";
}

TEST_F(TransferTest, MultipartUploadInTheClientsLayout) {
    struct Case {
        std::string name, quoted, encoded, content;
    };
    // The quoted name is a simplified form, with underscores for the quote and the line break, so
    // the stored name must not come from it. The last content is seven bytes, given with its
    // length because of the zero byte inside. It begins with CRLF and two dashes like a delimiter,
    // so the parser has to match the whole boundary.
    const Case cases[] = {
        {"a.txt", "a.txt", "a.txt", ""},
        {"Räkning.pdf", "Räkning.pdf", "R%C3%A4kning.pdf", "abc"},
        {"a\"b\nc.tx", "a_b_c.tx", "a%22b%0Ac.tx", std::string("\r\n--x\0y", 7)},
    };
    for (const Case& c : cases) {
        const std::string boundary = "Boundary-0F3C1D2E-1111-4222-8333-444455556666";
        const nlohmann::json metadata{{"filename", c.name},
                                      {"parentId", root},
                                      {"fileSize", c.content.size()},
                                      {"modified", "2024-03-04T05:06:07.000Z"},
                                      {"conflictHandling", 1}};
        auto r = http.client()->Post("/api/v4.3/upload", http.auth(),
                                     clientMultipartBody(boundary, metadata, c.quoted, c.encoded, c.content),
                                     ("multipart/form-data; boundary=" + boundary).c_str());
        ASSERT_TRUE(r) << c.name;
        ASSERT_EQ(r->status, 201) << c.name << ": " << r->body;
        const auto file = EmulatorHttp::json(r);
        EXPECT_EQ(file["name"], c.name);
        EXPECT_EQ(emu.server().fileContent(file["id"]), c.content) << c.name;
    }
}

TEST_F(TransferTest, MultipartUploadWithWrongSizeIsRefused) {
    const std::string boundary = "Boundary-X";
    // Announces four bytes while the body below carries three.
    const nlohmann::json metadata{{"filename", "f"},
                                  {"parentId", root},
                                  {"fileSize", 4},
                                  {"modified", "2024-03-04T05:06:07.000Z"},
                                  {"conflictHandling", 1}};
    auto r =
        http.client()->Post("/api/v4.3/upload", http.auth(), clientMultipartBody(boundary, metadata, "f", "f", "abc"),
                            ("multipart/form-data; boundary=" + boundary).c_str());
    EXPECT_EQ(r->status, 400);
    // listTree() counts the root itself, so one entry means that no file was left behind.
    EXPECT_TRUE(emu.server().listTree(root).size() == 1u);
}

}  // namespace
}  // namespace quillborn::emulator

namespace quillborn::emulator {
namespace {

TEST_F(TransferTest, ParallelUploadsAndListingsDoNotInterfere) {
    constexpr int kThreads = 8;
    constexpr int kFilesEach = 10;
    std::vector<std::thread> threads;
    std::atomic<int> created{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop changes it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFilesEach; ++i) {
                const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                const std::string id = open(name, 4);
                // Counts a file only when both halves got the expected status, so a single wrong
                // answer in any thread makes the total fall short of 80.
                if (chunk(id, 0, "ab", 4)->status == 308 && chunk(id, 2, "cd", 4)->status == 201)
                    ++created;
                // Lists the folder while other threads are adding to it, which mixes reads with
                // the writes.
                http.get("/client/filelist/" + root);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(created.load(), kThreads * kFilesEach);
    // 8 threads with 10 files each, plus the root: 81 entries. More or fewer would mean a
    // duplicated or lost file.
    EXPECT_EQ(emu.server().listTree(root).size(), 1u + kThreads * kFilesEach);
}

}  // namespace
}  // namespace quillborn::emulator
