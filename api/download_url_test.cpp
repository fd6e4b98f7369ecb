// The URL of a file's download: the service's address with the file's path
// segment appended, exactly as the whole text parses, whatever the address
// holds and however addresses follow one another on a thread.

#include "api/download_error.h"
#include "api/download_request.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <algorithm>
#include <vector>

namespace quillborn {
namespace download_url_test {

struct UrlCase {
    const char* apiURL;
    const char* fileId;
    const char* expected;  // encoded
};

const std::vector<UrlCase> kCases = {
    {"https://api.example.com/api/v4.3", "F-1", "https://api.example.com/api/v4.3/download/files/F-1"},
    {"https://api.example.com:8443/api/", "a b", "https://api.example.com:8443/api//download/files/a%20b"},
    {"https://api.example.com", "x/y?z", "https://api.example.com/download/files/x%2Fy%3Fz"},
    {"https://[::1]:9000/v1", "id", "https://[::1]:9000/v1/download/files/id"},
    {"https://User@API.Example.com/a%20b/v4", "id", "https://User@api.example.com/a%20b/v4/download/files/id"},
    {"http://127.0.0.1:8080/api/v4.3", "id", "http://127.0.0.1:8080/api/v4.3/download/files/id"},
    // After a query or a fragment the appended text belongs to it, as in the whole text.
    {"https://api.example.com/api?tenant=7", "id", "https://api.example.com/api?tenant=7/download/files/id"},
    {"https://api.example.com/api#top", "id", "https://api.example.com/api#top/download/files/id"},
};

QuillbornSession sessionAt(const QString& apiURL) {
    return QuillbornSession{QStringLiteral("sub"), apiURL, QStringLiteral("token"), std::nullopt};
}

void expectEachCase(const std::vector<UrlCase>& cases) {
    for (const UrlCase& c : cases) {
        const QString apiURL = QString::fromLatin1(c.apiURL);
        const HttpRequest request = downloadRequest(sessionAt(apiURL), QString::fromUtf8(c.fileId), "GET");
        EXPECT_EQ(request.url.toEncoded().toStdString(), c.expected) << c.apiURL;
        const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(c.fileId)));
        EXPECT_EQ(request.url, QUrl(apiURL + QStringLiteral("/download/files/") + segment, QUrl::StrictMode))
            << c.apiURL;
    }
}

}  // namespace download_url_test

using namespace download_url_test;

TEST(DownloadUrl, IsTheServiceAddressWithTheFilesSegmentAsTheWholeTextParses) {
    expectEachCase(kCases);
    // Every address follows another one here: none is mistaken for the one before.
    std::vector<UrlCase> reversed = kCases;
    std::reverse(reversed.begin(), reversed.end());
    expectEachCase(reversed);
    expectEachCase({kCases[0], kCases[0], kCases[1], kCases[0]});
}

TEST(DownloadUrl, AnAddressThatCannotBeParsedFailsAsTransportAndTheNextOneWorks) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            downloadRequest(sessionAt(QStringLiteral("https://exa mple.com/api")), QStringLiteral("id"), "GET");
            ADD_FAILURE() << "an address with a blank in its host was accepted";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::transport);
        }
    }
    expectEachCase({kCases[0]});
}

}  // namespace quillborn
