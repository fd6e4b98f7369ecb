// The Photos restore command: not run by this service yet; it says so
// instead of pretending to start.

#include "service/backup_handler.h"

namespace quillborn {

QCoro::Task<EngineResponse> BackupHandler::startPhotosRestore(QString) {
    co_return EngineResponse::failure(QStringLiteral("Photos restore is not available in this version of the service"));
}

}  // namespace quillborn
