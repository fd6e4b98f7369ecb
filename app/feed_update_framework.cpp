/*
 * Runs one update check at a time, from the delegate's feed address to a reported outcome.
 * checkForUpdates() vets the address and starts the request, finish() takes the reply, and
 * newestVersion() picks the highest version out of the XML. The pointer to the running reply
 * doubles as the busy flag, and setChecking() changes it so that the observer hears of each flip.
 * A refused address, a network error and a feed without a version all end in report() as a
 * failure.
 */
#include "app/feed_update_framework.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QXmlStreamReader>

namespace quillborn::app {

namespace {

bool isReadableFeedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    // A host name gives a null QHostAddress, which is not loopback, so localhost has to be
    // compared as text.
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http") && (host.isLoopback() || url.host() == QLatin1String("localhost"));
}

// Takes the name without its namespace prefix, so u:version and version both match.
bool namesVersion(QStringView localName) {
    return localName == u"version" || localName == u"shortVersionString";
}

}  // namespace

FeedUpdateFramework::FeedUpdateFramework(FeedUpdateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(log::kLibrarySubsystem, QStringLiteral("Updater")) {}

FeedUpdateFramework::~FeedUpdateFramework() {
    // The network access manager owns the reply, so destroying this object would not end the
    // transfer by itself.
    if (reply_) {
        reply_->abort();
    }
}

void FeedUpdateFramework::checkForUpdates() {
    // A call during a running check, or without a network manager, does nothing: no outcome is
    // reported for it.
    if (reply_ || !options_.network) {
        return;
    }
    // Without a delegate the address is empty, which the test below refuses and reports as a
    // failure.
    const QUrl url(delegate_ ? delegate_->feedUrl() : QString(), QUrl::StrictMode);
    if (!isReadableFeedAddress(url)) {
        lastError_ = QStringLiteral("the feed address is not https: %1").arg(url.toString());
        log_.error(QStringLiteral("Update check refused: %1"), {log::pub(lastError_)});
        report({.kind = UpdateCheckOutcome::Kind::Failed, .error = lastError_});
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(int(options_.timeLimit.count()));
    // The address was checked only once, above. Following redirects within the same origin alone
    // keeps the reply from coming from a host or scheme that check never saw.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = options_.network->get(request);
    // With the default limit, more than 1,048,576 received bytes abort the transfer. The abort
    // still leads to finished, so the check ends as a failed one in finish().
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit = options_.maxFeedBytes](qint64 received) {
        if (received > limit) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    setChecking(reply);
    log_.info(QStringLiteral("Update check: reading the feed"));
}

void FeedUpdateFramework::finish(QNetworkReply* reply) {
    // This runs inside a signal of the reply, so it may only be deleted later, once control is
    // back in the event loop.
    reply->deleteLater();
    setChecking(nullptr);
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        lastError_ = reply->errorString();
        log_.error(QStringLiteral("Update check failed: %1"), {log::pub(lastError_)});
        report({.kind = UpdateCheckOutcome::Kind::Failed, .error = lastError_});
        return;
    }
    const std::optional<QVersionNumber> newest = newestVersion(body);
    if (!newest) {
        lastError_ = QStringLiteral("the feed names no version");
        log_.error(QStringLiteral("Update check failed: %1"), {log::pub(lastError_)});
        report({.kind = UpdateCheckOutcome::Kind::Failed, .error = lastError_});
        return;
    }
    lastError_.clear();
    const QVersionNumber current = QVersionNumber::fromString(options_.currentVersion);
    // Compared segment by segment as numbers: 1.4 is above 1.3.9 because 4 is greater than 3 in
    // the second place.
    if (QVersionNumber::compare(*newest, current) > 0) {
        availableVersion_ = newest->toString();
        log_.notice(QStringLiteral("Update check: version %1 is available (running %2); it is not installed here"),
                    {log::pub(availableVersion_), log::pub(options_.currentVersion)});
    } else {
        availableVersion_.clear();
        log_.info(QStringLiteral("Update check: %1 is the newest version"), {log::pub(options_.currentVersion)});
    }
    report(availableVersion_.isEmpty()
               ? UpdateCheckOutcome{.kind = UpdateCheckOutcome::Kind::UpToDate}
               : UpdateCheckOutcome{.kind = UpdateCheckOutcome::Kind::Found, .version = availableVersion_});
}

// Listeners read availableVersion() and lastError() from here, so both must be set before this is
// called.
void FeedUpdateFramework::report(UpdateCheckOutcome outcome) {
    emit checkFinished();
    if (finishedObserver_) {
        finishedObserver_(outcome);
    }
}

// Compares the state before and after, so the observer is called only on a real change: once when
// a check starts and once when it ends.
void FeedUpdateFramework::setChecking(QNetworkReply* reply) {
    const bool before = canCheckForUpdates();
    reply_ = reply;
    if (before != canCheckForUpdates() && observer_) {
        observer_();
    }
}

std::optional<QVersionNumber> FeedUpdateFramework::newestVersion(const QByteArray& feed) {
    QXmlStreamReader xml(feed);
    std::optional<QVersionNumber> newest;
    int itemDepth = 0;
    // Text that does not start with a number gives a null version and is passed over.
    auto consider = [&newest](QStringView text) {
        const QVersionNumber version = QVersionNumber::fromString(text.trimmed());
        if (!version.isNull() && (!newest || QVersionNumber::compare(version, *newest) > 0)) {
            newest = version;
        }
    };
    bool sawFeed = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"rss" || xml.name() == u"channel") {
                sawFeed = true;
            }
            if (xml.name() == u"item") {
                ++itemDepth;
            }
            // A version directly under the channel describes no release, so nothing counts until
            // an item is open.
            if (itemDepth == 0) {
                continue;
            }
            // Attributes must be read before the element's text, since readElementText() moves the
            // reader on to the end tag.
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (namesVersion(attribute.name())) {
                    consider(attribute.value());
                }
            }
            if (namesVersion(xml.name())) {
                consider(xml.readElementText(QXmlStreamReader::SkipChildElements));
            }
        } else if (xml.isEndElement() && xml.name() == u"item") {
            --itemDepth;
        }
    }
    // An XML error discards versions already found, so a feed that was cut short gives none rather
    // than a partial answer.
    if (xml.hasError() || !sawFeed) {
        return std::nullopt;
    }
    return newest;
}

}  // namespace quillborn::app
