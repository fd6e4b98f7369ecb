/*
 * Turns an engine failure code into the Swedish sentence shown to the user. The code picks a
 * string key and a built-in Swedish text, and both go through the branding string lookup. A full
 * remote storage is the exception and takes its text straight from the branding strings.
 */
#include "app/engine_error_text.h"

#include "contract/branding.h"

namespace quillborn::app {

namespace {
// The literals hold characters such as å and ö, so they are converted explicitly as UTF-8.
QString localized(const char* key, const char* swedish) {
    return Branding::Strings::localized(key, QString::fromUtf8(swedish), false);
}
}  // namespace

QString localizedEngineErrorMessage(EngineErrorCode code) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a newly added code.
    switch (code) {
    case EngineErrorCode::outOfRemoteSpace:
        return Branding::Strings::storageFullLong();
    case EngineErrorCode::serverUnreachable:
        return localized("engineError.serverUnreachable", "Servern svarar inte korrekt. Försök igen senare.");
    case EngineErrorCode::unauthorized:
        return localized("engineError.unauthorized", "Inloggningen har gått ut. Logga in igen.");
    case EngineErrorCode::networkOffline:
        return localized("engineError.networkOffline", "Ingen nätverksanslutning.");
    case EngineErrorCode::malformedServerResponse:
        return localized("engineError.malformedServerResponse", "Servern svarade med oväntad data.");
    case EngineErrorCode::localFileError:
        return localized("engineError.localFileError", "Kunde inte läsa eller skriva till lokala filsystemet.");
    case EngineErrorCode::localStorageFull:
        return localized("engineError.localStorageFull",
                         "Det är slut på utrymme på systemdisken. Frigör utrymme och starta backupen igen.");
    case EngineErrorCode::cancelled:
        return localized("engineError.cancelled", "Avbruten.");
    case EngineErrorCode::unknown:
        return localized("engineError.unknown", "Okänt fel.");
    case EngineErrorCode::backupInProgress:
        return localized("engineError.backupInProgress",
                         "En säkerhetskopiering pågår. Vänta tills den är klar och försök igen.");
    case EngineErrorCode::restoreInProgress:
        return localized("engineError.restoreInProgress",
                         "En återställning pågår. Vänta tills den är klar och försök igen.");
    }
    // Reached when the value matches no case, for example an integer cast to the enum; it gives
    // the same text as unknown.
    return localized("engineError.unknown", "Okänt fel.");
}

}  // namespace quillborn::app
