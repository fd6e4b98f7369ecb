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
    static DownloadError malformedHeadResponse(QString message) { return {Kind::malformedHeadResponse, std::move(message)}; }
    static DownloadError unauthorized() { return {Kind::unauthorized, {}}; }
    static DownloadError fileGone() { return {Kind::fileGone, {}}; }
    static DownloadError localFileMutated() { return {Kind::localFileMutated, {}}; }

    Kind kind() const { return m_kind; }
    // The status of `server` and `unexpectedStatus`; 0 otherwise.
    int statusCode() const { return m_statusCode; }
    const QString& text() const { return m_text; }

    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    DownloadError(Kind kind, QString text, int statusCode = 0);

    Kind m_kind;
    QString m_text;
    int m_statusCode;
    QByteArray m_what;
};

} // namespace quillborn
