#pragma once

// The error of every REST call to the storage web service. Callers tell
// failures apart by kind() and the is...() queries and show description().

#include <QByteArray>
#include <QString>
#include <exception>

namespace quillborn {

class APIError : public std::exception {
public:
    enum class Kind {
        http,
        decoding,
        encoding,
        nonHTTPResponse,
        transport,
        unauthorized,
        outOfRemoteSpace,
        permissionDenied,
        conflict,
        serverUnreachable,
    };

    static APIError http(int statusCode, QString body, QString endpoint);
    static APIError decoding(QString underlying, QString endpoint);
    static APIError encoding(QString underlying);
    static APIError nonHTTPResponse(QString endpoint);
    static APIError transport(QString underlying, QString endpoint);
    static APIError unauthorized(QString endpoint);
    static APIError outOfRemoteSpace(QString endpoint);
    static APIError permissionDenied(QString endpoint);
    static APIError conflict(QString endpoint);
    // Made by the backup engine and the Photos pass when they give up, never
    // by the client.
    static APIError serverUnreachable(int consecutiveFailures);

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }                    // http
    const QString& body() const { return body_; }                     // http
    const QString& endpoint() const { return endpoint_; }             // every case naming an endpoint
    const QString& underlying() const { return underlying_; }         // decoding, encoding, transport
    int consecutiveFailures() const { return consecutiveFailures_; }  // serverUnreachable

    // English text; for http it ends with the first 500 characters of the
    // body, which may hold server data: log it as a private value.
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }
    // description() in two parts for a log line: the text without server data
    // ("HTTP 503 on /backup/clients: " for http), and the part of the body it
    // shows (empty for every other kind), to be logged private.
    QString descriptionWithoutBody() const;
    QString shownBody() const;

    bool isOutOfSpace() const { return kind_ == Kind::outOfRemoteSpace; }
    bool isConflict() const { return kind_ == Kind::conflict; }
    bool isPermissionDenied() const { return kind_ == Kind::permissionDenied; }
    bool isServerUnreachable() const { return kind_ == Kind::serverUnreachable; }
    bool isNotFound() const { return kind_ == Kind::http && statusCode_ == 404; }

private:
    explicit APIError(Kind kind);
    void finish();

    Kind kind_;
    int statusCode_ = 0;
    int consecutiveFailures_ = 0;
    QString body_;
    QString endpoint_;
    QString underlying_;
    QByteArray what_;
};

}  // namespace quillborn
