#pragma once

#include "core/case_error.h"

#include <QString>

namespace quillborn {

enum class UploadErrorKind {
    transport,
    server,
    malformedInitResponse,
    localFileError,
    protocolViolation,
    untrustedUploadURL,
    unauthorized,
    outOfRemoteSpace,
    missingRangeHeader,
    fileWasModified,
};

// Failures of the upload endpoints and of the upload coordinator. Each case has
// a fixed English description; `server` keeps its whole body even though the
// description shows only the start of it.
class UploadError : public CaseError<UploadError, UploadErrorKind> {
public:
    using Kind = UploadErrorKind;

    static UploadError transport(QString underlying) { return {Kind::transport, std::move(underlying)}; }
    static UploadError server(int statusCode, QString body) { return {Kind::server, std::move(body), statusCode}; }
    static UploadError malformedInitResponse(QString body) { return {Kind::malformedInitResponse, std::move(body)}; }
    static UploadError localFileError(QString underlying) { return {Kind::localFileError, std::move(underlying)}; }
    static UploadError protocolViolation(QString message) { return {Kind::protocolViolation, std::move(message)}; }
    static UploadError untrustedUploadURL(QString url) { return {Kind::untrustedUploadURL, std::move(url)}; }
    static UploadError unauthorized() { return {Kind::unauthorized, {}}; }
    static UploadError outOfRemoteSpace() { return {Kind::outOfRemoteSpace, {}}; }
    static UploadError missingRangeHeader() { return {Kind::missingRangeHeader, {}}; }
    static UploadError fileWasModified() { return {Kind::fileWasModified, {}}; }

    // The status of `server`; 0 for every other case.
    int statusCode() const { return statusCode_; }
    // The case's payload text (underlying error, body, message or URL).
    const QString& text() const { return text_; }

    QString description() const;

private:
    UploadError(Kind kind, QString text, int statusCode = 0);

    QString text_;
    int statusCode_;
};

}  // namespace quillborn
