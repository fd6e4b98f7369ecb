#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace quillborn {

// Failures of the upload endpoints and of the upload coordinator. Each case has
// a fixed English description; `server` keeps its whole body even though the
// description shows only the start of it.
class UploadError : public std::exception {
public:
    enum class Kind {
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

    Kind kind() const { return kind_; }
    // The status of `server`; 0 for every other case.
    int statusCode() const { return statusCode_; }
    // The case's payload text (underlying error, body, message or URL).
    const QString& text() const { return text_; }

    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    UploadError(Kind kind, QString text, int statusCode = 0);

    Kind kind_;
    QString text_;
    int statusCode_;
    QByteArray what_;
};

}  // namespace quillborn
