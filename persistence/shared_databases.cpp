/*
 * Two separate try blocks decide how far a failure reaches. An exception from opening the state
 * database returns before the resume database is touched, while one from the resume database is
 * caught after databases.state is set, so the state handle still reaches the caller.
 */
#include "persistence/shared_databases.h"

#include "core/log.h"

namespace quillborn {

SharedDatabases openSharedDatabases(const QString& dataRoot, StateDBOptions options) {
    static const log::Logger logger(log::kLibrarySubsystem, QStringLiteral("Database"));
    SharedDatabases databases;
    const Clock& clock = options.clock;
    try {
        databases.state = std::make_shared<StateDB>(StateDB::defaultURL(dataRoot), std::move(options));
    } catch (const std::exception& error) {
        logger.error("Failed to open shared databases: %1", {log::pub(QString::fromUtf8(error.what()))});
        return {};
    }
    try {
        databases.resume = openResumeDBRecovering(ResumeDB::defaultURL(dataRoot), clock);
    } catch (const std::exception& error) {
        logger.error("Resume database unavailable: %1", {log::pub(QString::fromUtf8(error.what()))});
    }
    return databases;
}

}  // namespace quillborn
