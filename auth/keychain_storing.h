#pragma once

// Where the signed-in account's credentials live: one text per account name.

#include <QString>

namespace quillborn {

class KeychainStoring {
public:
    virtual ~KeychainStoring() = default;
    // Afterwards exactly one item with that key holds the value. Throws KeychainError.
    virtual void save(const QString& value, const QString& key) = 0;
    // Throws KeychainError::itemNotFound when there is no item.
    virtual QString load(const QString& key) = 0;
    // A missing item is no failure. Throws KeychainError.
    virtual void remove(const QString& key) = 0;
};

// The names of one account's items.
struct TokenKeys {
    QString sub;

    QString accessToken() const { return sub + QStringLiteral(".access_token"); }
    QString refreshToken() const { return sub + QStringLiteral(".refresh_token"); }
    QString apiURL() const { return sub + QStringLiteral(".api_url"); }
    QString username() const { return sub + QStringLiteral(".username"); }
};

}  // namespace quillborn
