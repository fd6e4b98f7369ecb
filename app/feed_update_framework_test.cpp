// The report-only update framework: what it reads from a feed, where it
// refuses to read, and that a newer version is only reported.

#include "app/feed_update_framework.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

namespace quillborn::app {
namespace feed_update_framework_test {

// The first case needs numeric comparison: 1.10 is above 1.2.0 because 10 is greater than 2,
// though as text it would sort below. The case with 9.0 directly in the channel must still give
// 1.0.
TEST(FeedUpdateFrameworkTest, TheNewestVersionAnyItemNamesIsRead) {
    const struct {
        const char* name;
        QByteArray feed;
        std::optional<QVersionNumber> newest;
    } cases[] = {
        {"attributes on the enclosure",
         R"(<rss xmlns:u="http://example.test/u"><channel><item><enclosure u:version="1.2.0" url="x"/></item>
            <item><enclosure u:shortVersionString="1.10" url="y"/></item></channel></rss>)",
         QVersionNumber(1, 10)},
        {"elements in the item",
         R"(<rss><channel><item><title>x</title><version>2.0.1</version></item></channel></rss>)",
         QVersionNumber(2, 0, 1)},
        {"a version outside any item does not count",
         R"(<rss><channel><version>9.0</version><item><version>1.0</version></item></channel></rss>)",
         QVersionNumber(1, 0)},
        {"no version at all", R"(<rss><channel><item><title>x</title></item></channel></rss>)", std::nullopt},
        {"not a feed", R"(<html><body>version 3.0</body></html>)", std::nullopt},
        {"not XML", "{\"version\": \"3.0\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeedUpdateFramework::newestVersion(c.feed), c.newest) << c.name;
    }
}

// A feed as a test server on 127.0.0.1 says it; also the delegate.
class FeedServer final : public UpdateFrameworkDelegate {
public:
    // Listens on a free loopback port and answers as soon as bytes arrive, without parsing the
    // request. The reply closes the connection, so each check opens a new one and raises requests
    // by one.
    explicit FeedServer(QByteArray body) : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: "
                              + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
                socket->disconnectFromHost();
            });
        });
    }
    QString feedUrl() const override { return url; }
    // Counts the offers to install, so a test can show that none was made.
    bool postponeRelaunch(std::function<void()>) override {
        ++installsOffered;
        return false;
    }
    QCoro::Task<void> willRelaunch() override { co_return; }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server_.serverPort()); }

    QString url;
    int requests = 0;
    int installsOffered = 0;

private:
    QByteArray body_;
    QTcpServer server_;
};

// Runs the event loop until the condition holds or 10 seconds have passed. The condition is asked
// once more at the end, so the result reflects the final state.
bool pump(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(FeedUpdateFrameworkTest, ANewerVersionIsReportedAndNothingIsInstalled) {
    FeedServer feed(R"(<rss><channel><item><version>1.4</version></item></channel></rss>)");
    // The port is known only once the server listens, so the address is set after construction.
    feed.url = feed.base();
    QNetworkAccessManager network;
    FeedUpdateFramework updater({.currentVersion = QStringLiteral("1.3.9"), .network = &network});
    updater.setDelegate(&feed);
    int observed = 0;
    updater.setCanCheckObserver([&] { ++observed; });
    updater.checkForUpdates();
    // The reply can only come in through the event loop, so the check is certain to be still
    // running here.
    EXPECT_FALSE(updater.canCheckForUpdates());
    // The busy flag clears near the start of finish(), before the version is stored. That is no
    // race: finish() runs to its end within one event, and the condition is only asked between
    // events.
    ASSERT_TRUE(pump([&] { return updater.canCheckForUpdates(); }));
    // One call when the check starts and one when it ends.
    EXPECT_EQ(observed, 2);
    EXPECT_EQ(updater.availableVersion(), QStringLiteral("1.4"));
    EXPECT_EQ(feed.installsOffered, 0);

    // The same version as the running one is no update.
    FeedUpdateFramework current({.currentVersion = QStringLiteral("1.4"), .network = &network});
    current.setDelegate(&feed);
    current.checkForUpdates();
    ASSERT_TRUE(pump([&] { return current.canCheckForUpdates(); }));
    EXPECT_EQ(current.availableVersion(), QString());
    // One request from each updater, so the second result also came from reading the feed.
    EXPECT_EQ(feed.requests, 2);
}

TEST(FeedUpdateFrameworkTest, OnlyHttpsFeedsOrTheLoopbackAreRead) {
    FeedServer feed("");
    QNetworkAccessManager network;
    FeedUpdateFramework updater({.currentVersion = QStringLiteral("1.0"), .network = &network});
    updater.setDelegate(&feed);
    // In order: plain http to a host that is not loopback, an address without a host, a scheme
    // that is not supported, and an empty address.
    for (const char* url : {"http://updates.example.test/appcast.xml", "file:///etc/passwd", "ftp://x/y", ""}) {
        feed.url = QString::fromLatin1(url);
        updater.checkForUpdates();
        // A refusal happens inside checkForUpdates() itself, so the result is there without
        // running the event loop, and the framework never becomes busy.
        EXPECT_TRUE(updater.canCheckForUpdates()) << url;
        EXPECT_FALSE(updater.lastError().isEmpty()) << url;
    }
    EXPECT_EQ(feed.requests, 0);
}

}  // namespace feed_update_framework_test
}  // namespace quillborn::app
