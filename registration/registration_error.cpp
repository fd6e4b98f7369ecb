/*
 * Builds the two registration errors and turns each case into the Swedish text for the user, with
 * the folder text kept in one function that other code can compare against.
 */
#include "registration/registration_error.h"

namespace quillborn {

RegistrationError::RegistrationError(Case kind, QString clientId) : CaseError(kind), clientId_(std::move(clientId)) {
    describe();
}

QString RegistrationError::folderNotProvisionedText() {
    return QStringLiteral("Servern har inte skapat klientens rotmapp ännu — försök igen om en stund");
}

QString RegistrationError::description() const {
    switch (kind()) {
    case Case::folderNotProvisioned:
        return folderNotProvisionedText();
    case Case::clientVanished:
        return QStringLiteral("Klienten togs bort på servern under registreringen — försök igen");
    }
    // Reached only if kind() holds a value outside the enumeration.
    return {};
}

}  // namespace quillborn
