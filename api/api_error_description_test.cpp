// The English descriptions of APIError and its queries.

#include "api/api_error.h"
#include "api/testing/qt_printers.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// Checks both ways to read the text: description() composes it on demand, what() returns what was
// stored when the error was made. A factory that called describe() too early would pass the first
// check and fail the second.
TEST(APIErrorDescription, EveryCaseHasItsText) {
    const std::pair<APIError, QString> cases[] = {
        {APIError::http(404, "nope", "/files/x"), "HTTP 404 on /files/x: nope"},
        {APIError::decoding("bad", "/backup/policy"), "Decoding failed on /backup/policy: bad"},
        {APIError::encoding("why"), "Encoding failed: why"},
        {APIError::nonHTTPResponse("/files"), "Non-HTTP response on /files"},
        {APIError::transport("lost", "/files"), "Transport error on /files: lost"},
        {APIError::unauthorized("/files"), "Unauthorized on /files"},
        {APIError::outOfRemoteSpace("/files"), "Out of remote storage space on /files"},
        {APIError::permissionDenied("/files"), "Permission denied on /files"},
        {APIError::conflict("/files"), "Conflict on /files"},
        {APIError::serverUnreachable(3), "Server unreachable (3 consecutive 5xx/transport failures)"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_STREQ(error.what(), text.toUtf8().constData());
    }
}

// 600 characters of two units each make 1200 units. Cutting to 500 characters must leave 1000
// units; a cut by units would leave 500.
TEST(APIErrorDescription, ShowsTheFirst500CharactersOfTheBodyCountedAsUserSeesThem) {
    // "e" + combining acute: two UTF-16 units, one character.
    QString body;
    for (int i = 0; i < 600; ++i) {
        body += QStringLiteral("e\u0301");
    }
    const QString shown = APIError::http(500, body, "/x").description().mid(QStringLiteral("HTTP 500 on /x: ").size());
    EXPECT_EQ(shown.size(), 1000);
    // Placeholders in a body must survive, which holds only while the body is kept out of arg().
    EXPECT_EQ(APIError::http(500, "%1 %2", "/x").description(), "HTTP 500 on /x: %1 %2");
}

// 410 is an http error like 404, so the pair shows that isNotFound() looks at the status and not
// just the kind.
TEST(APIErrorDescription, QueriesFollowTheCase) {
    EXPECT_TRUE(APIError::http(404, "", "/x").isNotFound());
    EXPECT_FALSE(APIError::http(410, "", "/x").isNotFound());
    EXPECT_TRUE(APIError::serverUnreachable(1).isServerUnreachable());
    EXPECT_TRUE(APIError::conflict("/x").isConflict());
}

}  // namespace
}  // namespace quillborn
