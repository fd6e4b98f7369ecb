#include "engine/engine_log.h"

#include "api/api_error.h"
#include "api/upload_error.h"
#include "core/cancellation.h"
#include "engine/engine_error.h"
#include "engine/rename_move_executor.h"
#include "files/local_file_error.h"
#include "indexer/indexer_error.h"
#include "persistence/translations_sidecar.h"

#include <QRegularExpression>
#include <QUrl>

namespace quillborn {

const log::Logger& engineLog() {
    static const log::Logger logger{QString::fromUtf8(log::kLibrarySubsystem), QStringLiteral("BackupEngine")};
    return logger;
}

namespace {

QString rawErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return e.description();
    } catch (const UploadError& e) {
        return e.description();
    } catch (const EngineError& e) {
        return e.description();
    } catch (const RenameMoveExecutor::Failure& e) {
        return e.description();
    } catch (const LocalFileError& e) {
        return e.description();
    } catch (const IndexerError& e) {
        return e.description();
    } catch (const TranslationsSidecar::WriteError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

QString engineErrorText(const std::exception_ptr& error) {
    return withoutUrlSecrets(rawErrorText(error));
}

QString withoutUrlSecrets(const QString& text) {
    // A scheme, "://", then everything up to white space or a closing quote.
    static const QRegularExpression url(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    QString result;
    qsizetype copied = 0;
    auto it = url.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        QUrl parsed(match.captured(), QUrl::TolerantMode);
        if (parsed.isValid() && !parsed.host().isEmpty()) {
            parsed.setUserInfo(QString());
            parsed.setQuery(QString());
            parsed.setFragment(QString());
            result += parsed.toString();
        } else {
            // Not a URL we can take apart: keep only what precedes a query
            // or fragment and drop anything that may be user info.
            QString kept = match.captured().section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
            const qsizetype schemeEnd = kept.indexOf(QStringLiteral("://")) + 3;
            const qsizetype at = kept.indexOf(QLatin1Char('@'), schemeEnd);
            if (at >= 0) {
                kept.remove(schemeEnd, at + 1 - schemeEnd);
            }
            result += kept;
        }
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

}  // namespace quillborn
