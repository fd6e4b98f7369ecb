#pragma once

// The error of every REST call to the storage web service. Callers tell
// failures apart by kind() and the is...() queries and show description().

#include "core/case_error.h"

#include <QString>

namespace quillborn {

enum class APIErrorKind {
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

class APIError : public CaseError<APIError, APIErrorKind> {
public:
    using Kind = APIErrorKind;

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

    int statusCode() const { return statusCode_; }                    // http
    const QString& body() const { return body_; }                     // http
    const QString& endpoint() const { return endpoint_; }             // every case naming an endpoint
    const QString& underlying() const { return underlying_; }         // decoding, encoding, transport
    int consecutiveFailures() const { return consecutiveFailures_; }  // serverUnreachable

    // English text; for http it ends with the first 500 characters of the
    // body, which may hold server data: log it as a private value.
    QString description() const;
    // description() in two parts for a log line: the text without server data
    // ("HTTP 503 on /backup/clients: " for http), and the part of the body it
    // shows (empty for every other kind), to be logged private.
    QString descriptionWithoutBody() const;
    QString shownBody() const;

    bool isOutOfSpace() const { return kind() == Kind::outOfRemoteSpace; }
    bool isConflict() const { return kind() == Kind::conflict; }
    bool isPermissionDenied() const { return kind() == Kind::permissionDenied; }
    bool isServerUnreachable() const { return kind() == Kind::serverUnreachable; }
    bool isNotFound() const { return kind() == Kind::http && statusCode_ == 404; }

private:
    explicit APIError(Kind kind) : CaseError(kind) {}

    int statusCode_ = 0;
    int consecutiveFailures_ = 0;
    QString body_;
    QString endpoint_;
    QString underlying_;
};

}  // namespace quillborn
