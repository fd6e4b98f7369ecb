#pragma once

// The secure store for credentials: one secret per (service, account) pair.
//
// On Linux this is the desktop's Secret Service; there is deliberately no
// plaintext fallback, so a missing backend is an error the caller sees. The
// operations are awaited (the backend may show an unlock prompt, so an answer
// can take long; the caller's thread keeps running meanwhile) and return a
// status in the style of the platform keychain API, so callers can keep the
// update/add/update-again sequence that makes concurrent writers converge on
// one item. Implementations touch nothing of themselves after their first
// suspension, so a store may be dropped while an answer is outstanding.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quillborn::platform {

// Status codes. The not-found and duplicate values keep the keychain's
// numbers because callers document them; the rest are our own.
namespace secret_status {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t noBackend = -25291;     // no Secret Service on the session bus
inline constexpr std::int32_t accessDenied = -25293;  // locked collection or refused
inline constexpr std::int32_t userCancelled = -128;   // the user dismissed an unlock prompt
inline constexpr std::int32_t timedOut = -25297;      // the backend did not answer in time
inline constexpr std::int32_t otherFailure = -25298;  // any other backend failure
}  // namespace secret_status

struct SecretRead {
    std::int32_t status = secret_status::otherFailure;
    QByteArray secret;  // set when status is ok
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Replaces the secret of an existing item; itemNotFound when there is none.
    virtual QCoro::Task<std::int32_t> update(QString service, QString account, QByteArray secret) = 0;
    // Creates a new item; duplicateItem when one exists already.
    virtual QCoro::Task<std::int32_t> add(QString service, QString account, QByteArray secret) = 0;
    // Reads the secret; itemNotFound when there is none.
    virtual QCoro::Task<SecretRead> read(QString service, QString account) = 0;
    // Deletes the item; itemNotFound when there was none.
    virtual QCoro::Task<std::int32_t> remove(QString service, QString account) = 0;
};

}  // namespace quillborn::platform
