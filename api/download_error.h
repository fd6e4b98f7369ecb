/*
 * Defines the error that download code throws: named factories pair each kind with the text or
 * status it carries, and callers branch on kind().
 */
#pragma once

#include "core/case_error.h"

#include <QString>

namespace quillborn {

// A 401 reply and a signed-out session both become `unauthorized`; a 404 becomes `fileGone`.
enum class DownloadErrorKind {
    transport,
    server,
    localFileError,
    unexpectedStatus,
    malformedHeadResponse,
    unauthorized,
    fileGone,
    localFileMutated,
};

// Failures of the download side, each with a fixed English description.
class DownloadError : public CaseError<DownloadError, DownloadErrorKind> {
public:
    using Kind = DownloadErrorKind;

    static DownloadError transport(QString underlying) { return {Kind::transport, std::move(underlying)}; }
    // The status may be a success code: a 206 with a bad Content-Range or a truncated 200 body
    // also ends here, with a message as `body`.
    static DownloadError server(int statusCode, QString body) { return {Kind::server, std::move(body), statusCode}; }
    static DownloadError localFileError(QString underlying) { return {Kind::localFileError, std::move(underlying)}; }
    static DownloadError unexpectedStatus(int statusCode) { return {Kind::unexpectedStatus, {}, statusCode}; }
    static DownloadError malformedHeadResponse(QString message) {
        return {Kind::malformedHeadResponse, std::move(message)};
    }
    static DownloadError unauthorized() { return {Kind::unauthorized, {}}; }
    static DownloadError fileGone() { return {Kind::fileGone, {}}; }
    static DownloadError localFileMutated() { return {Kind::localFileMutated, {}}; }

    // The status of `server` and `unexpectedStatus`; 0 otherwise.
    int statusCode() const { return statusCode_; }
    const QString& text() const { return text_; }

    QString description() const;

private:
    // Must stay non-explicit, since the factories return braced lists.
    DownloadError(Kind kind, QString text, int statusCode = 0);

    // Empty for kinds whose factory takes no text.
    QString text_;
    int statusCode_;
};

}  // namespace quillborn
