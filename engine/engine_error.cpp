#include "engine/engine_error.h"

namespace quillborn {

EngineError::EngineError(Case kind, QString localPath) : CaseError(kind), localPath_(std::move(localPath)) {
    describe();
}

EngineError EngineError::unresolvedParent(QString localPath) {
    return EngineError(Case::unresolvedParent, std::move(localPath));
}

EngineError EngineError::alreadyRunning() {
    return EngineError(Case::alreadyRunning, {});
}

QString EngineError::description() const {
    switch (kind()) {
    case Case::unresolvedParent:
        return QStringLiteral("Parent folder not yet created for ") + localPath_;
    case Case::alreadyRunning:
        return QStringLiteral("A backup run is already in progress");
    }
    return {};
}

}  // namespace quillborn
