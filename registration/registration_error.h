#pragma once

// Why a registration could not reach the ready state although the server
// answered. The texts are shown to the user.

#include "core/case_error.h"

#include <QString>

namespace quillborn {

enum class RegistrationErrorCase { folderNotProvisioned, clientVanished };

class RegistrationError : public CaseError<RegistrationError, RegistrationErrorCase> {
public:
    static RegistrationError folderNotProvisioned(QString clientId) {
        return RegistrationError(Case::folderNotProvisioned, std::move(clientId));
    }
    static RegistrationError clientVanished(QString clientId) {
        return RegistrationError(Case::clientVanished, std::move(clientId));
    }

    const QString& clientId() const { return clientId_; }
    // The Swedish text; the client id is not part of it.
    QString description() const;

    static QString folderNotProvisionedText();

private:
    RegistrationError(Case kind, QString clientId);

    QString clientId_;
};

}  // namespace quillborn
