#pragma once

#include "core/case_error.h"

#include <QString>

namespace quillborn {

enum class EngineErrorCase { unresolvedParent, alreadyRunning };

// The backup engine's own refusals.
class EngineError : public CaseError<EngineError, EngineErrorCase> {
public:
    static EngineError unresolvedParent(QString localPath);
    static EngineError alreadyRunning();

    const QString& localPath() const { return localPath_; }  // unresolvedParent
    QString description() const;

    friend bool operator==(const EngineError& a, const EngineError& b) {
        return a.kind() == b.kind() && a.localPath_ == b.localPath_;
    }

private:
    EngineError(Case kind, QString localPath);

    QString localPath_;
};

}  // namespace quillborn
