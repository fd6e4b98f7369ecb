// The walk and diff of one active selection: the walk's failures logged, the
// selection's paths translated in one batch, then the diff on a worker
// (selection_diff.h).

#include "core/freed_memory.h"
#include "core/on_worker.h"
#include "indexer/indexer_pass.h"
#include "indexer/selection_diff.h"
#include "persistence/path_translator.h"
#include "persistence/path_translator_stored_rows.h"

#include <algorithm>

namespace quillborn {

using indexing::logger;

namespace {

QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

void logWalkError(const WalkFailure& failure) {
    const QString leaf = lastComponent(failure.path);
    const qsizetype dot = leaf.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? leaf.mid(dot + 1) : QString();
    const qint64 depth = failure.path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    logger().error(QStringLiteral("Walk error at %1: %2 [ext=%3 depth=%4 err=%5/%6]"),
                   {failure.path, LocalWalker::errorText(failure.errorNumber), log::pub(extension), log::pub(depth),
                    log::pub(QStringLiteral("POSIX")), log::pub(failure.errorNumber)});
}

QList<WalkFailure> failuresOf(const std::vector<LocalWalker::Entry>& entries) {
    QList<WalkFailure> failures;
    for (const auto& entry : entries) {
        if (const auto* failure = std::get_if<WalkFailure>(&entry)) {
            failures.append(*failure);
        }
    }
    return failures;
}

QString withoutTrailingSlash(QString path) {
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

// The paths to translate: the selection itself first, then every walked item
// (in walk order: the diff finds an item's translation by its position) and
// every failure inside the selection.
QStringList pathsToTranslate(const SelectionPath& selection, const QString& localRoot,
                             const std::vector<LocalWalker::Entry>& entries, const QList<WalkFailure>& failures) {
    QStringList paths;
    paths.reserve(qsizetype(entries.size()) + 1);
    paths.append(selection.localPath);
    for (const auto& entry : entries) {
        if (const auto* item = std::get_if<LocalItem>(&entry)) {
            paths.append(item->absolutePath);
        }
    }
    for (const WalkFailure& failure : failures) {
        if (failure.path == localRoot || failure.path.startsWith(localRoot + QLatin1Char('/'))) {
            paths.append(failure.path);
        }
    }
    return paths;
}

}  // namespace

QCoro::Task<Indexer::Walked> Indexer::walkAndLookUp(WalkEnvironment env, SelectionPath selection,
                                                    std::shared_ptr<PathTranslator> translator,
                                                    std::size_t expectedEntries, CancellationToken cancel) {
    Walked walked;
    // A large selection's stored rows are read while it is walked, when its
    // last walk says the table is worth reading whole.
    std::optional<QCoro::Task<std::shared_ptr<db::StoredTranslationRows>>> rowsAhead;
    if (translator && expectedEntries > 0) {
        rowsAhead.emplace(translator->readStoredRows(qsizetype(expectedEntries) + 1));
    }
    std::exception_ptr walkFailure;
    try {
        walked.entries =
            co_await LocalWalker::walk(env, selection.localPath, cancel, selection.bookmarkData, expectedEntries);
    } catch (...) {
        walkFailure = std::current_exception();
    }
    std::shared_ptr<db::StoredTranslationRows> rows;
    if (rowsAhead) {
        try {
            rows = co_await std::move(*rowsAhead);
        } catch (const std::exception& error) {
            logger().debug(QStringLiteral("Translations not read ahead: %1"),
                           {log::pub(QString::fromUtf8(error.what()))});
        }
    }
    // The read ended first: it uses the translator this frame holds.
    if (walkFailure) {
        std::rethrow_exception(walkFailure);
    }
    if (!translator) {
        co_return walked;
    }
    // Only a read: new translations are stored in the pass's own order, one
    // selection after another, so that numbering never depends on which walk
    // ended first.
    // A string per walked item: listed on a worker, as the walk was, and
    // looked up there too when the rows were read ahead.
    auto listPaths = [&](const std::atomic<bool>&) {
        QStringList paths = pathsToTranslate(selection, withoutTrailingSlash(selection.localPath), walked.entries,
                                             failuresOf(walked.entries));
        std::optional<QStringList> stored;
        if (rows) {
            stored = PathTranslator::storedTranslations(*rows, paths);
        }
        return std::make_pair(std::move(paths), std::move(stored));
    };
    const CancellationToken runsToTheEnd = CancellationToken::none();
    auto [paths, stored] = co_await onWorker(*env.workers, std::move(listPaths), runsToTheEnd);
    const bool lookedUp = rows != nullptr;
    rows.reset();
    try {
        if (!lookedUp) {
            stored = co_await translator->storedTranslations(paths);
        }
        if (stored) {
            walked.paths = std::move(paths);
            walked.translated = std::move(*stored);
            walked.translator = std::move(translator);
        }
    } catch (const std::exception& error) {
        // The pass translates again in its turn, where a failure counts.
        logger().debug(QStringLiteral("Translations not read ahead: %1"), {log::pub(QString::fromUtf8(error.what()))});
    }
    co_return walked;
}

QCoro::Task<Indexer::SelectionResult> Indexer::indexSelection(SelectionPath selection, Walked walked, Pass& pass) {
    const QString localRoot = withoutTrailingSlash(selection.localPath);
    const QList<WalkFailure> failures = failuresOf(walked.entries);
    for (const WalkFailure& failure : failures) {
        logWalkError(failure);
    }

    // All translations of the selection in one batch: the same results as
    // one call per path, in one transaction instead of thousands. Read
    // already after the walk when nothing needed storing.
    SelectionTranslations translations;
    if (const std::shared_ptr<PathTranslator> translator = pathTranslator_) {
        if (walked.translator != translator) {
            walked.paths = pathsToTranslate(selection, localRoot, walked.entries, failures);
            walked.translated = co_await translator->translateAll(walked.paths);
        }
        translations.enabled = true;
        translations.setRoot(walked.translated.value(0));
    }

    // The diff is pure work on data nobody else touches meanwhile; on a
    // worker it keeps a large selection from holding the main thread. Not
    // cancellable, so this frame waits for it and the work may borrow it.
    const QDateTime now = walk_.clock->now();
    auto diff = [&](const std::atomic<bool>&) -> SelectionResult {
        if (translations.enabled) {
            const auto items = std::count_if(walked.entries.cbegin(), walked.entries.cend(), [](const auto& entry) {
                return std::holds_alternative<LocalItem>(entry);
            });
            translations.setWalk(walked.paths, walked.translated, qsizetype(items));
        }
        SelectionDiff selectionDiff(*this, selection, localRoot, pass, translations, now,
                                    qsizetype(walked.entries.size()));
        for (const auto& entry : walked.entries) {
            selectionDiff.add(entry);
        }
        selectionDiff.protectFailedSubtrees(failures);
        SelectionResult result = selectionDiff.take();
        // Freed here rather than on the main thread: a few allocations per
        // walked item. In portions, merging the heap's freed small blocks
        // after each: left unmerged, they were merged by the main thread's
        // next large free or allocation, all at once (30 ms at 300 000 files).
        translations = SelectionTranslations();
        freeInPortions(walked.entries);
        freeInPortions(walked.paths);
        freeInPortions(walked.translated);
        walked = Walked();
        return result;
    };
    const CancellationToken runsToTheEnd = CancellationToken::none();
    SelectionResult result = co_await onWorker(*walk_.workers, std::move(diff), runsToTheEnd);
    co_return result;
}

}  // namespace quillborn
