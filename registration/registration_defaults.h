#pragma once

// Where this computer's registration is remembered between runs: per
// account, the id of the backup client that stands for this computer
// ("registered.clientId." + sub) and the id sent with a create request whose
// answer has not been seen ("pendingCreate." + that key). Both live in the
// shared defaults suite; earlier versions kept the saved id in the process's
// standard defaults and in the application's own domain (the legacy stores),
// from which migrate() copies it over once per service start.
//
// A value that is the empty text counts as absent everywhere. Nothing here
// reports failure to the caller; what goes wrong is logged.

#include "core/preferences.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace quillborn {

class RegistrationDefaults {
public:
    static inline const QString sharedSuiteName = QStringLiteral("se.quillborn.QuillbornBackup.shared");
    static inline const QString prefix = QStringLiteral("registered.clientId.");
    // The legacy stores: the service's standard defaults, then the
    // application's own domain.
    static inline const QString standardDomain = QStringLiteral("se.quillborn.QuillbornBackup.daemon");
    static inline const QString legacyAppDomain = QStringLiteral("se.quillborn.QuillbornBackup");

    using Store = std::shared_ptr<PreferencesStore>;

    // The legacy stores in `rootDir`, built afresh on every call.
    static QList<Store> legacyStores(const QString& rootDir);

    static QString key(const QString& sub);
    static QString pendingKey(const QString& sub);

    static void remove(const QString& sub, PreferencesStore& defaults);
    static QMap<QString, QString> registeredClientIdsBySub(const PreferencesStore& defaults);
    static QSet<QString> registeredClientIds(const PreferencesStore& defaults);

    // The ids worth looking for on the server, best first: the shared saved
    // id, the legacy saved ids, the pending id; no repeats.
    static QStringList candidateClientIds(const QString& sub, const PreferencesStore& shared,
                                          const QList<Store>& legacy);
    // Records an id the server has just listed as the saved id.
    static void adoptServerConfirmedClientId(const QString& clientId, const QString& sub, PreferencesStore& shared);

    // Copies the saved ids of the legacy stores beside `shared` (the service
    // opens it as sharedSuiteName) into it without overwriting; returns how
    // many it copied.
    static int migrateLegacyKeys(PreferencesStore& shared);
    static int migrate(PreferencesStore& shared, const QList<Store>& legacy);
};

}  // namespace quillborn
