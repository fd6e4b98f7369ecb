/*
 * Turns a caught exception into text by trying one known error type after another and returning
 * the description of the first that matches. The exception_ptr overload rethrows its argument to
 * get at the object, then hands it to the reference overload.
 */
#include "service/error_text.h"

#include "api/api_error.h"
#include "api/http_session.h"
#include "auth/auth_error.h"
#include "auth/keychain_error.h"
#include "auth/pkce.h"
#include "core/cancellation.h"
#include "core/json.h"
#include "registration/registration_error.h"

namespace quillborn {

QString errorText(const std::exception& error) {
    if (const auto* e = dynamic_cast<const AuthError*>(&error)) {
        return e->description();
    }
    if (const auto* e = dynamic_cast<const APIError*>(&error)) {
        return e->description();
    }
    if (const auto* e = dynamic_cast<const HttpError*>(&error)) {
        return e->description();
    }
    if (const auto* e = dynamic_cast<const KeychainError*>(&error)) {
        return e->description();
    }
    if (const auto* e = dynamic_cast<const SignInPreparationError*>(&error)) {
        return e->description();
    }
    if (const auto* e = dynamic_cast<const RegistrationError*>(&error)) {
        return e->description();
    }
    if (const auto* e = dynamic_cast<const json::DecodeError*>(&error)) {
        return e->description();
    }
    // No listed type matched, so the standard message is used, read as UTF-8.
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
    try {
        // The pointer must not be null: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        // A thrown value not derived from std::exception has no what() to read.
        return QStringLiteral("unknown error");
    }
}

}  // namespace quillborn
