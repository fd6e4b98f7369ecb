#pragma once

// Why a registration could not reach the ready state although the server
// answered. The texts are shown to the user.

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillborn {

class RegistrationError : public std::exception {
public:
    enum class Case { folderNotProvisioned, clientVanished };

    static RegistrationError folderNotProvisioned(QString clientId) {
        return RegistrationError(Case::folderNotProvisioned, std::move(clientId));
    }
    static RegistrationError clientVanished(QString clientId) {
        return RegistrationError(Case::clientVanished, std::move(clientId));
    }

    Case kind() const { return m_case; }
    const QString& clientId() const { return m_clientId; }
    // The Swedish text; the client id is not part of it.
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

    static QString folderNotProvisionedText();

private:
    RegistrationError(Case kind, QString clientId);

    Case m_case;
    QString m_clientId;
    QByteArray m_what;
};

}  // namespace quillborn
