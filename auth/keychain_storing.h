#pragma once

// Where the signed-in account's credentials live: one text per account name.
// Every operation is awaited: the store may wait for an unlock prompt.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

namespace quillborn {

class KeychainStoring {
public:
    virtual ~KeychainStoring() = default;
    // Afterwards exactly one item with that key holds the value. Throws KeychainError.
    virtual QCoro::Task<void> save(QString value, QString key) = 0;
    // Throws KeychainError::itemNotFound when there is no item.
    virtual QCoro::Task<QString> load(QString key) = 0;
    // A missing item is no failure. Throws KeychainError.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The names of one account's items.
struct TokenKeys {
    QString sub;

    QString accessToken() const { return sub + QStringLiteral(".access_token"); }
    QString refreshToken() const { return sub + QStringLiteral(".refresh_token"); }
    QString apiURL() const { return sub + QStringLiteral(".api_url"); }
    QString username() const { return sub + QStringLiteral(".username"); }
    QStringList all() const { return {accessToken(), refreshToken(), apiURL(), username()}; }
};

}  // namespace quillborn
