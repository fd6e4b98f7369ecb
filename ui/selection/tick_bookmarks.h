#pragma once

// The bookmarks made for the folders ticked in the local tree, to go with
// their additions: each is made on a worker when its folder is ticked (the
// folder's disk may be slow or dead) and kept by path until the staging
// lets it go. A newer tick of the same path replaces the job under way, and
// the older result is dropped. Main thread only.

#include "core/log.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <optional>

namespace quillborn::ui {

class TickBookmarks : public QObject {
    Q_OBJECT

public:
    // Runs on a worker; nothing when no bookmark can be made.
    using Maker = std::function<std::optional<QByteArray>(const QString& path)>;

    // `wait`: how long bookmarkFor waits for a job under way before it
    // gives up on it.
    TickBookmarks(Maker maker, QThreadPool& workers, std::chrono::milliseconds wait, QObject* parent = nullptr);

    // Makes `path`'s bookmark on a worker.
    void start(const QString& path);
    // Forgets `path`'s bookmark, and the job making it.
    void drop(const QString& path);
    void dropAll();
    // Forgets every bookmark and job but those of `paths`.
    void keepOnly(const QSet<QString>& paths);

    // The bookmark made for `path`, once its job (if any) has ended or the
    // wait ran out; nothing when none was made. Never throws.
    QCoro::Task<std::optional<QByteArray>> bookmarkFor(QString path);

    const QHash<QString, QByteArray>& made() const { return made_; }
    bool isIdle() const { return jobs_.isEmpty(); }

signals:
    // `path`'s bookmark is made, or was given up.
    void settled(const QString& path);

private:
    Maker maker_;
    QThreadPool& workers_;
    std::chrono::milliseconds wait_;
    log::Logger log_;
    QHash<QString, QByteArray> made_;
    // The job under way for a path, by serial.
    QHash<QString, quint64> jobs_;
    quint64 serial_ = 0;
};

}  // namespace quillborn::ui
