#pragma once

// The application's update framework: it reads the update feed when the
// user asks and reports the newest version the feed names when it is newer
// than the running one. It never downloads or runs anything, so it never
// has an installation to hand to its delegate; the delegate's rules (hold
// an installation back while a restore runs, stop the service first) stay
// in force for any framework that does.
//
//   FeedUpdateFramework updater({.currentVersion = branding.displayVersion(), .network = &network});
//   updater.setDelegate(&gate);      // the feed address comes from the delegate
//   updater.checkForUpdates();       // availableVersion() follows when the feed was read
//
// Only https feeds are read (plain http to a loopback address too, for
// tests); the reply is capped and must be an RSS feed whose items name a
// version. Main thread only.

#include "app/update_framework.h"
#include "core/log.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVersionNumber>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace quillborn::app {

struct FeedUpdateOptions {
    QString currentVersion;
    QNetworkAccessManager* network = nullptr;
    // A feed is a few kilobytes; the limits only stop a wedged or hostile server.
    std::chrono::milliseconds timeLimit{15'000};
    qint64 maxFeedBytes = 1 << 20;
};

class FeedUpdateFramework final : public QObject, public UpdateFramework {
    Q_OBJECT
    // The newer version the feed named at the last check; empty when none.
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY checkFinished)
public:
    explicit FeedUpdateFramework(FeedUpdateOptions options, QObject* parent = nullptr);
    ~FeedUpdateFramework() override;

    void setDelegate(UpdateFrameworkDelegate* delegate) override { delegate_ = delegate; }
    bool canCheckForUpdates() const override { return !reply_; }
    void setCanCheckObserver(std::function<void()> observer) override { observer_ = std::move(observer); }
    void checkForUpdates() override;
    void setCheckFinishedObserver(std::function<void(const UpdateCheckOutcome&)> observer) override {
        finishedObserver_ = std::move(observer);
    }

    QString availableVersion() const { return availableVersion_; }
    // Why the last check failed; empty when it did not.
    QString lastError() const { return lastError_; }

    // The highest version any item of `feed` names (an element or attribute
    // whose local name is "version" or "shortVersionString"); none when the
    // document is not a readable feed or names none.
    static std::optional<QVersionNumber> newestVersion(const QByteArray& feed);

signals:
    void checkFinished();

private:
    void finish(QNetworkReply* reply);
    void report(UpdateCheckOutcome outcome);
    void setChecking(QNetworkReply* reply);

    FeedUpdateOptions options_;
    log::Logger log_;
    UpdateFrameworkDelegate* delegate_ = nullptr;
    std::function<void()> observer_;
    std::function<void(const UpdateCheckOutcome&)> finishedObserver_;
    QPointer<QNetworkReply> reply_;
    QString availableVersion_;
    QString lastError_;
};

}  // namespace quillborn::app
