/*
 * Keeps client ids as text entries in preference stores that the caller passes in, with no state
 * of its own beyond the logger. key() and pendingKey() fix the entry names, and nonEmptyText()
 * filters the reads in which an empty value must not count. candidateClientIds() gathers the ids
 * to look for, and adoptServerConfirmedClientId() then writes the one that was confirmed.
 * Migration works on whole stores instead of one account and finds its entries by the shared name
 * prefix.
 */
#include "registration/registration_defaults.h"

#include "core/log.h"
#include "core/unicode.h"

namespace quillborn {
namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("RegistrationDefaults")};
    return instance;
}

std::optional<QString> nonEmptyText(const PreferencesStore& store, const QString& key) {
    std::optional<QString> value = store.text(key);
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QList<RegistrationDefaults::Store> RegistrationDefaults::legacyStores(const QString& rootDir) {
    return {std::make_shared<PreferencesStore>(standardDomain, rootDir),
            std::make_shared<PreferencesStore>(legacyAppDomain, rootDir)};
}

QString RegistrationDefaults::key(const QString& sub) {
    return prefix + sub;
}

QString RegistrationDefaults::pendingKey(const QString& sub) {
    // The extra text goes in front, so the name no longer starts with prefix: enumeration and
    // migration both pass pending ids by.
    return QStringLiteral("pendingCreate.") + key(sub);
}

void RegistrationDefaults::remove(const QString& sub, PreferencesStore& defaults) {
    defaults.remove(key(sub));
}

QMap<QString, QString> RegistrationDefaults::registeredClientIdsBySub(const PreferencesStore& defaults) {
    QMap<QString, QString> result;
    for (const QString& name : defaults.keys()) {
        // A name that is the bare prefix would yield an entry for an empty account, so it is left
        // out.
        if (!name.startsWith(prefix) || name.size() == prefix.size()) {
            continue;
        }
        if (const auto value = nonEmptyText(defaults, name)) {
            result.insert(name.mid(prefix.size()), *value);
        }
    }
    return result;
}

QSet<QString> RegistrationDefaults::registeredClientIds(const PreferencesStore& defaults) {
    const QMap<QString, QString> bySub = registeredClientIdsBySub(defaults);
    // Map iterators yield the values, so two accounts with the same id give one element.
    return QSet<QString>(bySub.cbegin(), bySub.cend());
}

QStringList RegistrationDefaults::candidateClientIds(const QString& sub, const PreferencesStore& shared,
                                                     const QList<Store>& legacy) {
    QList<std::optional<QString>> reads;
    reads.append(nonEmptyText(shared, key(sub)));
    for (const Store& store : legacy) {
        reads.append(nonEmptyText(*store, key(sub)));
    }
    reads.append(nonEmptyText(shared, pendingKey(sub)));

    QStringList result;
    for (const auto& value : reads) {
        if (!value) {
            continue;
        }
        // Composed and decomposed spellings of a letter count as one id; the spelling read first
        // stays in the result.
        const bool seen = std::any_of(result.cbegin(), result.cend(),
                                      [&value](const QString& id) { return unicode::canonicallyEqual(id, *value); });
        if (!seen) {
            result.append(*value);
        }
    }
    return result;
}

void RegistrationDefaults::adoptServerConfirmedClientId(const QString& clientId, const QString& sub,
                                                        PreferencesStore& shared) {
    const QString savedKey = key(sub);
    const std::optional<QString> saved = shared.text(savedKey);
    // An equal id in another Unicode spelling is left as stored, without a write or a log line. An
    // absent or empty entry falls through and is written.
    if (saved && unicode::canonicallyEqual(*saved, clientId)) {
        return;
    }
    shared.setText(savedKey, clientId);
    logger().notice(QStringLiteral("adopted server-confirmed clientId for %1 into shared"), {savedKey});
}

int RegistrationDefaults::migrateLegacyKeys(PreferencesStore& shared) {
    return migrate(shared, legacyStores(shared.rootDir()));
}

int RegistrationDefaults::migrate(PreferencesStore& shared, const QList<Store>& legacy) {
    int copied = 0;
    // Store order settles conflicts: a value copied from the first store is already in shared when
    // the second is read, so the later one is reported as a mismatch and dropped.
    for (const Store& store : legacy) {
        for (const QString& name : store->keys()) {
            if (!name.startsWith(prefix)) {
                continue;
            }
            const std::optional<QString> value = nonEmptyText(*store, name);
            if (!value) {
                continue;
            }
            // Empty text in shared does not block the copy; the legacy value replaces it.
            if (const auto existing = nonEmptyText(shared, name)) {
                if (unicode::canonicallyEqual(*existing, *value)) {
                    logger().debug(QStringLiteral("migrate: %1 already in shared (matches legacy) — skip"), {name});
                } else {
                    logger().error(QStringLiteral("migrate: %1 MISMATCH — shared has a different clientId than "
                                                  "legacy; keeping shared, NOT overwriting"),
                                   {name});
                }
                continue;
            }
            shared.setText(name, *value);
            // Reading back is how a failed write is noticed. The comparison is exact, and an entry
            // that fails it is logged, left out of the count, and does not stop the loop.
            const std::optional<QString> readBack = shared.text(name);
            if (readBack && *readBack == *value) {
                ++copied;
                logger().notice(QStringLiteral("migrate: copied %1 into shared suite"), {name});
            } else {
                logger().error(
                    QStringLiteral("migrate: write of %1 into shared suite did NOT round-trip — not persisted"),
                    {name});
            }
        }
    }
    return copied;
}

}  // namespace quillborn
