// The walk and diff of one active selection: the walk's failures logged, the
// selection's paths translated in one batch, then the diff on a worker
// (selection_diff.h).

#include "core/on_worker.h"
#include "indexer/indexer_pass.h"
#include "indexer/selection_diff.h"
#include "persistence/path_translator.h"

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

QList<WalkFailure> walkFailures(const std::vector<LocalWalker::Entry>& entries) {
    QList<WalkFailure> failures;
    for (const auto& entry : entries) {
        if (const auto* failure = std::get_if<WalkFailure>(&entry)) {
            failures.append(*failure);
            logWalkError(*failure);
        }
    }
    return failures;
}

// The paths to translate: the selection itself first, then every walked item
// and every failure inside the selection.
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

QCoro::Task<Indexer::SelectionResult> Indexer::indexSelection(SelectionPath selection,
                                                              std::vector<LocalWalker::Entry> entries, Pass& pass) {
    QString localRoot = selection.localPath;
    if (localRoot.endsWith(QLatin1Char('/'))) {
        localRoot.chop(1);
    }
    const QList<WalkFailure> failures = walkFailures(entries);

    // All translations of the selection in one batch: the same results as
    // one call per path, in one transaction instead of thousands.
    SelectionTranslations translations;
    QStringList paths;
    QStringList translated;
    if (const std::shared_ptr<PathTranslator> translator = pathTranslator_) {
        paths = pathsToTranslate(selection, localRoot, entries, failures);
        translated = co_await translator->translateAll(paths);
        translations.enabled = true;
        translations.setRoot(translated.value(0));
    }

    // The diff is pure work on data nobody else touches meanwhile; on a
    // worker it keeps a large selection from holding the main thread. Not
    // cancellable, so this frame waits for it and the work may borrow it.
    const QDateTime now = walk_.clock->now();
    auto diff = [&](const std::atomic<bool>&) -> SelectionResult {
        if (translations.enabled) {
            translations.byLocalPath.reserve(paths.size());
            for (qsizetype i = 1; i < paths.size(); ++i) {
                translations.byLocalPath.insert(paths[i], translated.value(i));
            }
        }
        SelectionDiff selectionDiff(*this, selection, localRoot, pass, translations, now, qsizetype(entries.size()));
        for (const auto& entry : entries) {
            selectionDiff.add(entry);
        }
        selectionDiff.protectFailedSubtrees(failures);
        return selectionDiff.take();
    };
    const CancellationToken runsToTheEnd = CancellationToken::none();
    SelectionResult result = co_await onWorker(*walk_.workers, std::move(diff), runsToTheEnd);
    co_return result;
}

}  // namespace quillborn
