// A process out of descriptors: a request fails at once with the system's
// text, on either backend, instead of starting a thread whose event
// dispatcher cannot get its descriptor (which ends the process) or reading
// as a network fault.

#include "api/download_request.h"
#include "api/http_session.h"
#include "core/testing/async_test.h"
#include "core/testing/descriptors_used_up.h"
#include "core/testing/fake_clock.h"
#include "emulator/testing/emulator_fixture.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// Parameters are taken by value so that the coroutine frame owns the session and the request until
// the reply is in, although the callers below pass temporaries.
QCoro::Task<HttpResponse> send(std::shared_ptr<HttpSession> session, HttpRequest request) {
    HttpResponse response = co_await session->send(std::move(request), CancellationToken::none(), {});
    co_return response;
}

// The parameter is the backend, so the same expectations run once against the session's own thread
// and once against the transfer thread.
class DescriptorShortage : public ::testing::TestWithParam<HttpBackend> {};

TEST_P(DescriptorShortage, ARequestFailsWithTheSystemsText) {
    // Skips before the emulator or a session exists, so a sanitizer build sets up nothing it would
    // not use.
    if (kDescriptorsTestsUnderSanitizer) {
        GTEST_SKIP() << kDescriptorsTestsSkipReason;
    }
    emulator::EmulatorFixture emu(false);
    const QuillbornSession account{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
    const std::string folder = emu.createBackupClient("CLIENT-1", "Testdator");
    const QString id = QString::fromStdString(emu.uploadFile(folder, "file.bin", "content"));
    FakeClock clock;
    HttpSessionOptions options;
    options.backend = GetParam();
    options.extraCaCertificatesFile.clear();
    // Built while descriptors can still be had, as are the emulator and the uploaded file: only
    // the request itself meets the shortage.
    const auto session = std::make_shared<HttpSession>(options, clock);

    std::optional<HttpError> failure;
    {
        // This scope holds the shortage to the one request. The error is copied out, so the checks
        // run after the scope has ended.
        const DescriptorsUsedUp used(0);
        try {
            runAsync(send(session, downloadRequest(account, id, "GET")));
        } catch (const HttpError& error) {
            failure = error;
        }
    }

    // An assertion rather than an expectation, because the lines after it dereference the
    // optional.
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->description().contains(QStringLiteral("Too many open files")))
        << failure->description().toStdString();
    // The same session is used again: a failure for want of descriptors must not leave it unusable
    // once they are back.
    const HttpResponse later = runAsync(send(session, downloadRequest(account, id, "GET")));
    EXPECT_EQ(later.body, QByteArray("content"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DescriptorShortage,
                         ::testing::Values(HttpBackend::sessionThread, HttpBackend::transferThread),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // suffixes.
                             return info.param == HttpBackend::sessionThread ? "SessionThread" : "TransferThread";
                         });

}  // namespace
}  // namespace quillborn
