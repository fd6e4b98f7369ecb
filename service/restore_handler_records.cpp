/*
 * Turns what the restore engine and a finished or failed run hand over into plain values, keeping
 * no state, so calls may come in any order. A live engine state starts from a default record and
 * gets just the fields that apply to it; the done state is delegated to the summary's builder, so
 * both routes give one and the same record. A run that threw is first sorted by exception type
 * into an error code, and that code decides whether the error's text goes along. The rate and the
 * parallel count are plain arithmetic.
 */
#include "service/restore_handler_records.h"

#include "api/api_error.h"
#include "api/download_error.h"
#include "core/cancellation.h"
#include "service/backup_run_reporter.h"
#include "service/error_text.h"

#include <algorithm>

namespace quillborn {

namespace {

// Shared by downloading and paused, so a pause keeps showing the bytes and paths reached so far;
// the file counts are not part of it and appear while downloading.
void addProgress(RestoreRunStateDTO& dto, const RestoreProgressContext& context) {
    dto.bytesDownloaded = context.bytesDownloaded;
    dto.recentlyCompletedPaths = context.recentlyCompletedPaths;
}

}  // namespace

RestoreRunStateDTO makeRestoreStateDTO(const RestoreEngineState& state, const RestoreProgressContext& context) {
    using Kind = RestoreEngineState::Kind;
    // Fields a case leaves alone keep their defaults, so idle carries no destination even when the
    // context has one.
    RestoreRunStateDTO dto;
    switch (state.kind) {
    case Kind::idle:
        dto.kind = RestoreRunStateDTO::Kind::idle;
        break;
    case Kind::fetchingFileList:
        dto.kind = RestoreRunStateDTO::Kind::fetchingFileList;
        dto.destinationRoot = context.destinationRoot;
        break;
    case Kind::creatingFolders:
        // The folder being created is not shown.
        dto.kind = RestoreRunStateDTO::Kind::creatingFolders;
        dto.destinationRoot = context.destinationRoot;
        break;
    case Kind::downloading:
        dto.kind = RestoreRunStateDTO::Kind::downloading;
        dto.destinationRoot = context.destinationRoot;
        dto.totalFiles = state.progress.totalFiles;
        dto.downloaded = state.progress.downloaded;
        dto.skipped = state.progress.skipped;
        dto.failed = state.progress.failed;
        dto.currentFile = state.progress.currentFile;
        addProgress(dto, context);
        break;
    case Kind::paused:
        dto.kind = RestoreRunStateDTO::Kind::paused;
        dto.pausedUntil = state.until;
        dto.destinationRoot = context.destinationRoot;
        addProgress(dto, context);
        break;
    case Kind::done:
        // The context is dropped here: a done record has neither destination nor byte count.
        return makeRestoreDoneStateDTO(state.summary);
    case Kind::failed:
        dto.kind = RestoreRunStateDTO::Kind::failed;
        dto.destinationRoot = context.destinationRoot;
        // A failed engine state gives its message but no error code, unlike the record built from
        // an exception.
        dto.errorMessage = state.message;
        break;
    }
    return dto;
}

RestoreRunStateDTO makeRestoreDoneStateDTO(const RestoreSummary& summary) {
    RestoreRunStateDTO dto;
    dto.kind = RestoreRunStateDTO::Kind::done;
    dto.totalFiles = summary.totalFiles;
    dto.downloaded = summary.downloaded;
    dto.skipped = summary.skipped;
    dto.failed = summary.failed;
    dto.durationSeconds = summary.durationSeconds;
    QList<FailedItemDTO> failures;
    failures.reserve(summary.failures.size());
    for (const RestoreFailedItem& item : summary.failures) {
        failures.append(FailedItemDTO{.path = item.path, .error = item.error});
    }
    dto.failures = failures;
    const TranslationsStatus::Kind translations = summary.translationsStatus.kind;
    // Translations that were applied or never attempted leave this false.
    dto.translationsIncomplete =
        translations == TranslationsStatus::Kind::corrupt || translations == TranslationsStatus::Kind::unavailable;
    return dto;
}

RestoreRunStateDTO makeRestoreRunFailureDTO(const std::exception_ptr& error) {
    RestoreRunStateDTO dto;
    dto.kind = RestoreRunStateDTO::Kind::failed;
    dto.errorCode = restoreErrorCode(error);
    if (dto.errorCode == EngineErrorCode::unknown) {
        dto.errorMessage = errorText(error);
    }
    return dto;
}

// `error` must not be null, as rethrowing a null pointer is undefined. Rethrowing is how the
// stored exception's type is found.
EngineErrorCode restoreErrorCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError&) {
        return engineErrorCode(error);  // the backup run's mapping of the API's errors
    } catch (const DownloadError& e) {
        switch (e.kind()) {
        case DownloadError::Kind::transport:
            return EngineErrorCode::networkOffline;
        case DownloadError::Kind::localFileError:
            return EngineErrorCode::localFileError;
        case DownloadError::Kind::malformedHeadResponse:
            return EngineErrorCode::malformedServerResponse;
        case DownloadError::Kind::unauthorized:
            return EngineErrorCode::unauthorized;
        // A file that is gone ends up here, so its text is shown.
        default:
            return EngineErrorCode::unknown;
        }
    } catch (const CancelledError&) {
        return EngineErrorCode::cancelled;
    } catch (...) {
        return EngineErrorCode::unknown;
    }
}

qint64 effectiveDownloadRate(std::optional<qint64> policyMaxDownloadBps, qint64 userLimitBytes) {
    const qint64 policyBps = policyMaxDownloadBps.value_or(0);
    const qint64 policyCap = policyBps / 8;
    if (userLimitBytes <= 0) {
        return policyCap;
    }
    // A cap of 1 to 7 bits divides down to 0 bytes, which the throttle reads as unlimited, so it
    // must not enter the minimum: 7 with a user limit of 500 gives 500, while 8000 with 2000 gives
    // 1000.
    if (policyBps > 7) {
        return std::min(policyCap, userLimitBytes);
    }
    return userLimitBytes;
}

int boundedConcurrentDownloads(qint64 count) {
    // Clamped while still 64 bits wide, so a huge count cannot wrap when narrowed to int.
    return int(std::clamp<qint64>(count, 1, 5));
}

}  // namespace quillborn
