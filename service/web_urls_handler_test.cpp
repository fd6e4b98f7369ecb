// The account's web links through getWebUrls, against the emulator.

#include "service/web_urls_handler.h"

#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace {

TEST(WebUrlsMappingTest, OnlyAbsoluteWebAddressesWithAHostArePassedOn) {
    // Only `accountUrl` is filled in, since makeDTO puts all three links through the same check.
    const struct {
        std::optional<QString> value;
        bool kept;
    } cases[] = {
        {QStringLiteral("https://example.test/account"), true},
        {QStringLiteral("http://example.test:8080/x?y=1"), true},
        {QStringLiteral(""), false},
        {std::nullopt, false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("https:///no-host"), false},
        {QStringLiteral("/relative/path"), false},
        {QStringLiteral("smb://server/share"), false},
    };
    for (const auto& c : cases) {
        WebUrlsResponse reply;
        reply.accountUrl = c.value;
        const WebUrlsDTO dto = WebUrlsHandler::makeDTO(reply);
        // The message names the address, as the loop would otherwise not tell which case failed.
        EXPECT_EQ(dto.accountUrl.has_value(), c.kept) << c.value.value_or(QStringLiteral("<absent>")).toStdString();
        if (c.kept) {
            EXPECT_EQ(dto.accountUrl, c.value);
        }
    }
}

TEST(WebUrlsHandlerTest, LinksAreCachedPerAccountAndNeverFallBackToAnothers) {
    ServiceTestBed bed;
    // The account link is empty and `filesUrl` is not a field of the record, so `backupUrl` alone
    // is expected to arrive.
    bed.emu.server().setWebUrls(
        bed.emu.sub(), R"({"accountUrl":"","backupUrl":"https://files.example.test/b","filesUrl":"https://x.test"})");
    // Stored before the start, with no sign-in afterwards: the service has to find the account by
    // itself.
    bed.storeSession(bed.emu.account());
    bed.start();
    const auto links = [&] {
        const EngineResponse response = bed.send(command::GetWebUrls{});
        EXPECT_TRUE(response.is<response::WebUrls>());
        return response.as<response::WebUrls>().value;
    };
    const WebUrlsDTO first = links();
    EXPECT_EQ(first, (WebUrlsDTO{.backupUrl = QStringLiteral("https://files.example.test/b")}));
    // The second call must come from the cache, so the request count stays at one.
    links();
    EXPECT_EQ(bed.emu.requests("GET", "/settings/weburls").size(), 1u);

    // The account is switched while the first one's links are still fresh in the cache.
    const auto other = bed.emu.server().createAccount("other@quillborn.test");
    AuthHandler& auth = bed.services->authHandler();
    auth.setCurrentSession(QuillbornSession{QString::fromStdString(other.sub), QString::fromStdString(other.apiUrl),
                                            QString::fromStdString(other.accessToken), std::nullopt});
    // The fetch for the new account fails, which is when the handler looks at its cache. An empty
    // record shows that the first account's links were held back, and the second request shows
    // that the cache did not answer.
    bed.emu.queueStatuses("GET", "/settings/weburls", {400});
    EXPECT_EQ(links(), WebUrlsDTO{});
    EXPECT_EQ(bed.emu.requests("GET", "/settings/weburls").size(), 2u);
}

}  // namespace
}  // namespace quillborn::testing
