/*
 * Checks the failure rules with errors built in memory, without a server or a library. The counter
 * is an ordinary local passed by reference, so a test can start it at a chosen value and watch
 * each call change it. The description tests feed in made-up secrets and look for them in the
 * resulting text.
 */
#include "photos/photos_failure_rules.h"

#include "api/api_error.h"
#include "api/upload_error.h"
#include "platform/photo_library.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// Wraps a value as the rules receive it. The template keeps the concrete type, which the handlers
// in the rules depend on.
template <class E>
std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

TEST(PhotosFailureRules, TransientMeansTransportOrAFiveHundredStatus) {
    // The rows at 499, 500, 599 and 600 pin both edges of the server error range. The last two
    // rows are neither transport nor server errors and must stay false whatever their text.
    const struct {
        std::exception_ptr error;
        bool transient;
    } cases[] = {
        {error(UploadError::transport(QStringLiteral("reset"))), true},
        {error(UploadError::server(500, {})), true},
        {error(UploadError::server(599, {})), true},
        {error(UploadError::server(499, {})), false},
        {error(UploadError::server(600, {})), false},
        {error(APIError::transport(QStringLiteral("reset"), QStringLiteral("/files"))), true},
        {error(APIError::http(503, {}, QStringLiteral("/files"))), true},
        {error(APIError::http(404, {}, QStringLiteral("/files"))), false},
        {error(UploadError::outOfRemoteSpace()), false},
        {error(platform::PhotoLibraryError::readFailed(QStringLiteral("x"))), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTransientUploadError(c.error), c.transient) << photosErrorDescription(c.error).toStdString();
    }
}

TEST(PhotosFailureRules, AFullAccountAbortsAtOnceAndTheThirdTransientFailureAsUnreachable) {
    // Starting one short of the limit shows that a full account aborts on its own account: the
    // counter is still 2 afterwards, so neither error was counted.
    int counter = 2;
    EXPECT_TRUE(photosAbortError(error(UploadError::outOfRemoteSpace()), counter));
    EXPECT_TRUE(photosAbortError(error(APIError::outOfRemoteSpace(QStringLiteral("/files"))), counter));
    EXPECT_EQ(counter, 2);

    counter = 0;
    EXPECT_FALSE(photosAbortError(error(UploadError::server(503, {})), counter));
    EXPECT_FALSE(photosAbortError(error(UploadError::server(404, {})), counter));  // neither counts nor resets
    EXPECT_FALSE(photosAbortError(error(UploadError::server(502, {})), counter));
    EXPECT_EQ(counter, 2);
    // The third transient failure arrives with the counter at 2. It is a transport error after two
    // server errors, so both sorts share one counter.
    const std::exception_ptr abort = photosAbortError(error(UploadError::transport(QStringLiteral("x"))), counter);
    ASSERT_TRUE(abort);
    EXPECT_EQ(photosErrorDescription(abort),
              QStringLiteral("Server unreachable (3 consecutive 5xx/transport failures)"));
}

TEST(PhotosFailureRules, DescriptionsCarryNoTokensOrSignedUrls) {
    const QString signedUrl = QStringLiteral("https://up.example/upload/resumable?uploadid=abc&signature=s3cr3t");
    const std::exception_ptr untrusted = error(UploadError::untrustedUploadURL(signedUrl));
    EXPECT_FALSE(photosErrorDescription(untrusted).contains(QStringLiteral("s3cr3t")));

    // The secrets sit in the middle of a longer message in three forms: URL query, bearer token
    // and access_token value.
    const std::exception_ptr transport = error(UploadError::transport(
        QStringLiteral("Error transferring %1 - server replied: Bearer eyJhbGci.tok access_token=zz9").arg(signedUrl)));
    const QString text = photosErrorDescription(transport);
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("uploadid"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("eyJhbGci"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("zz9"))) << text.toStdString();
    // The filter cuts only the query, so the host and path stay readable for diagnosis.
    EXPECT_TRUE(text.contains(QStringLiteral("https://up.example/upload/resumable"))) << text.toStdString();

    // The slash in the identifier must come through unchanged, as this text has no URL in it.
    EXPECT_EQ(photosErrorDescription(error(platform::PhotoLibraryError::resourceNotFound(
                  QStringLiteral("a/b.jpg"), PhotoResourceRole::pairedVideo))),
              QStringLiteral("resourceNotFound(localIdentifier: a/b.jpg, role: pairedVideo)"));
    // The default limit applies: 600 characters are cut to 500.
    EXPECT_EQ(firstCharacters(QString(600, QLatin1Char('x'))).size(), 500);
}

}  // namespace
}  // namespace quillborn
