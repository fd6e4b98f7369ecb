#pragma once

// Work the screens move off the main thread (listing a folder, checking a
// path, building a large tree), with its result handed back on the thread of
// the object that asked:
//
//   deliverFromWorker(pool, this, [path] { return listFolder(path); },
//                     [this](std::optional<Listing> listing) { apply(std::move(listing)); });
//
// When `context` is gone before the work ends, the result is dropped and
// `deliver` never runs; the work itself runs to its end, so it owns what it
// touches (captured by value). `work` must not throw.

#include <QtConcurrent/QtConcurrentRun>

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace quillborn::ui {

template <class Work, class Deliver>
void deliverFromWorker(QThreadPool& pool, QObject* context, Work work, Deliver deliver) {
    using Result = std::invoke_result_t<Work&>;
    // The watcher belongs to `context`: it goes with it, and its signal
    // arrives on the context's thread.
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, deliver = std::move(deliver)]() mutable {
                         watcher->deleteLater();
                         deliver(watcher->future().takeResult());
                     });
    watcher->setFuture(QtConcurrent::run(&pool, std::move(work)));
}

}  // namespace quillborn::ui
