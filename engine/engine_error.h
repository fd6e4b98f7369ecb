#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

namespace quillborn {

// The backup engine's own refusals.
class EngineError : public std::exception {
public:
    enum class Case { unresolvedParent, alreadyRunning };

    static EngineError unresolvedParent(QString localPath);
    static EngineError alreadyRunning();

    Case errorCase() const { return case_; }
    const QString& localPath() const { return localPath_; }  // unresolvedParent
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

    friend bool operator==(const EngineError& a, const EngineError& b) {
        return a.case_ == b.case_ && a.localPath_ == b.localPath_;
    }

private:
    EngineError(Case errorCase, QString localPath);

    Case case_;
    QString localPath_;
    QByteArray what_;
};

}  // namespace quillborn
