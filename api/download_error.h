#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace quillborn {

// Failures of the download side, each with a fixed English description.
class DownloadError : public std::exception {
public:
    enum class Kind {
        transport,
        server,
        localFileError,
        unexpectedStatus,
        malformedHeadResponse,
        unauthorized,
        fileGone,
        localFileMutated,
    };

    static DownloadError transport(QString underlying) { return {Kind::transport, std::move(underlying)}; }
    static DownloadError server(int statusCode, QString body) { return {Kind::server, std::move(body), statusCode}; }
    static DownloadError localFileError(QString underlying) { return {Kind::localFileError, std::move(underlying)}; }
    static DownloadError unexpectedStatus(int statusCode) { return {Kind::unexpectedStatus, {}, statusCode}; }
    static DownloadError malformedHeadResponse(QString message) {
        return {Kind::malformedHeadResponse, std::move(message)};
    }
    static DownloadError unauthorized() { return {Kind::unauthorized, {}}; }
    static DownloadError fileGone() { return {Kind::fileGone, {}}; }
    static DownloadError localFileMutated() { return {Kind::localFileMutated, {}}; }

    Kind kind() const { return kind_; }
    // The status of `server` and `unexpectedStatus`; 0 otherwise.
    int statusCode() const { return statusCode_; }
    const QString& text() const { return text_; }

    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    DownloadError(Kind kind, QString text, int statusCode = 0);

    Kind kind_;
    QString text_;
    int statusCode_;
    QByteArray what_;
};

}  // namespace quillborn
