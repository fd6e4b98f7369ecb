/*
 * Covers what a running emulator has to keep or show from the outside: state that survives a
 * restart, HTTPS with a generated certificate authority, and the built program itself. The first
 * two tests drive the server through the fixture and compare its answers before and after a
 * restart. The last one starts the program as a child process, reads its address from standard
 * output, sends it a request and ends it with a signal.
 */
#include "emulator/testing/emulator_http.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// child gets the same environment.
extern char** environ;

namespace quillborn::emulator {
namespace {

TEST(RestartTest, EverythingButFaultsSurvivesARestart) {
    EmulatorFixture emu;
    EmulatorHttp http(emu);
    const std::string root = emu.createBackupClient("C1", "Mac");
    const std::string folder = emu.createFolder(root, "Docs");
    const std::string file = emu.uploadFile(folder, "a.txt", "persisted");
    // Half of this upload is sent before the restart and half after it. The 308 says that bytes
    // 0-2 of 6 have arrived and more are expected.
    auto opened = http.postJson("/upload/resumable", {{"filename", "half.bin"},
                                                      {"parentId", folder},
                                                      {"fileSize", 6},
                                                      {"modified", "2024-01-01T00:00:00Z"},
                                                      {"conflictHandling", 1}});
    const std::string uploadId = EmulatorHttp::json(opened)["uploadId"];
    ASSERT_EQ(http.put("/upload/resumable?uploadid=" + uploadId, "abc", {{"Content-Range", "bytes 0-2/6"}})->status,
              308);
    emu.server().setQuota(emu.sub(), 1000);
    // Nothing requests this path before the restart, so the fault is still queued when the server
    // goes down.
    emu.queueStatuses("GET", "/backup/clients", {500});

    emu.restart();

    EXPECT_EQ(http.get("/backup/clients")->status, 200);  // the queued fault is gone
    EXPECT_EQ(http.get("/download/files/" + file)->body, "persisted");
    EXPECT_EQ(EmulatorHttp::json(http.get("/account/storage"))["size"], 1000);
    const auto tree = emu.server().listTree(root);
    // The root folder, Docs and a.txt; the unfinished upload does not count as an item yet.
    EXPECT_EQ(tree.size(), 3u);
    auto status = http.put("/upload/resumable?uploadid=" + uploadId, "", {{"Content-Range", "bytes */6"}});
    EXPECT_EQ(status->get_header_value("Range"), "bytes=0-2");
    auto last = http.put("/upload/resumable?uploadid=" + uploadId, "def", {{"Content-Range", "bytes 3-5/6"}});
    ASSERT_EQ(last->status, 201);
    EXPECT_EQ(emu.server().fileContent(EmulatorHttp::json(last)["id"]), "abcdef");

    // The refresh token issued before the restart still works once.
    auto refreshed = http.client()->Post(
        "/identity/core/connect/token",
        httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", emu.refreshToken()}, {"client_id", "c"}});
    EXPECT_EQ(refreshed->status, 200);
}

TEST(TlsTest, ServesHttpsWithTheGeneratedCa) {
    EmulatorFixture emu(true);
    ASSERT_EQ(emu.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    ASSERT_TRUE(std::filesystem::exists(emu.caCertificatePath()));
    // The private key lies next to the CA certificate and must carry no permission for group or
    // others.
    const auto keyPerms =
        std::filesystem::status(emu.caCertificatePath().parent_path() / "server-key.pem").permissions();
    EXPECT_EQ(keyPerms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    EmulatorHttp http(emu);
    auto trusted = http.get("/backup/clients");
    ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
    EXPECT_EQ(trusted->status, 200);

    // The name "localhost" is in the certificate too.
    httplib::Client byName("https://localhost:" + std::to_string(emu.server().port()));
    byName.set_ca_cert_path(emu.caCertificatePath().c_str());
    // This client sends no token. Getting a 401 shows that the TLS handshake succeeded and that
    // the request reached the server.
    auto named = byName.Get("/api/v4.3/backup/clients");
    ASSERT_TRUE(named) << httplib::to_string(named.error());
    EXPECT_EQ(named->status, 401);

    // Without the CA the certificate is not trusted.
    httplib::Client untrusted(emu.baseUrl());
    untrusted.set_ca_cert_path("/nonexistent-ca.pem");
    untrusted.enable_server_certificate_verification(true);
    // The request has to fail before any HTTP status exists, so the result itself is checked.
    EXPECT_FALSE(untrusted.Get("/api/v4.3/backup/clients"));

    // A restart keeps the CA, so a client that trusts it keeps trusting the server.
    std::ifstream before(emu.caCertificatePath());
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration.
    const std::string ca((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    emu.restart();
    std::ifstream after(emu.caCertificatePath());
    EXPECT_EQ(ca, std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()));
    EXPECT_EQ(http.get("/backup/clients")->status, 200);
}

// Starts the built program the way a developer would and curls it.
TEST(ProgramTest, PrintsItsUrlAndAnswersUnauthenticatedRequestsWith401) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const auto dataDir =
        std::filesystem::temp_directory_path() / ("quillborn-emulator-program-" + std::to_string(getpid()));
    std::filesystem::remove_all(dataDir);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and the child drops the read
    // end, which it does not use.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = QUILLBORN_EMULATOR_PROGRAM;
    const std::string dir = dataDir.string();
    // The argument list has to end with a null pointer. The casts are there because posix_spawn
    // takes pointers to non-const characters.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--data-dir"), const_cast<char*>(dir.c_str()),
                    nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end. Otherwise a child that exits without printing a
    // newline would leave the read below waiting forever, since the pipe would never report its
    // end.
    close(out[1]);

    std::string line;
    char c;
    // Reading blocks until the program has printed its first line, so this also serves as the wait
    // for its start.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    EXPECT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;

    httplib::Client client(line);
    auto r = client.Get("/api/v4.3/backup/clients");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);

    // SIGTERM has to lead to an orderly exit with code 0. A process killed by the signal itself
    // would fail the WIFEXITED check. Waiting for it also makes sure it has ended before its
    // directory is removed.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(dataDir / "emulator.sqlite"));
    std::filesystem::remove_all(dataDir);
}

}  // namespace
}  // namespace quillborn::emulator
