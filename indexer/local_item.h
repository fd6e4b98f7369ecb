#pragma once

#include "core/case_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace quillborn {

// One walked file-system entry.
struct LocalItem {
    QString absolutePath;   // no trailing slash
    QString relativePath;   // below the selection root, "/"-joined; "" for the root
    QString name;           // last component
    bool isFolder = false;  // the root and every directory that is not a bundle
    qint64 size = 0;        // regular files only; 0 for folders and bundles
    QDateTime modificationDate;
    qint64 depth = 0;                          // 0 for the root
    std::optional<QByteArray> fileIdentifier;  // none for the root
    bool isBundle = false;
    bool isHidden = false;

    friend bool operator==(const LocalItem&, const LocalItem&) = default;
};

enum class WalkErrorCase { volumeNotMounted, selectionRootMissing, selectionRootInaccessible };

// Why a selection root cannot be walked.
class WalkError : public CaseError<WalkError, WalkErrorCase> {
public:
    static WalkError volumeNotMounted(QString path) { return WalkError(Case::volumeNotMounted, std::move(path), {}); }
    static WalkError selectionRootMissing(QString path) {
        return WalkError(Case::selectionRootMissing, std::move(path), {});
    }
    static WalkError selectionRootInaccessible(QString path, QString reason) {
        return WalkError(Case::selectionRootInaccessible, std::move(path), std::move(reason));
    }

    const QString& path() const { return path_; }
    // selectionRootInaccessible only: the system's text for the failure.
    const QString& reason() const { return reason_; }
    QString description() const { return QStringLiteral("selection root cannot be walked"); }

private:
    WalkError(Case errorCase, QString path, QString reason)
        : CaseError(errorCase), path_(std::move(path)), reason_(std::move(reason)) {
        describe();
    }
    QString path_;
    QString reason_;
};

// An entry below the root that could not be read (listed, or its status).
struct WalkFailure {
    QString path;
    int errorNumber = 0;
};

// An entry whose name is not valid UTF-8: it cannot be named on the server,
// so it is reported and its subtree left out. `path` shows the bad bytes as
// U+FFFD, for display only.
struct UnrepresentableName {
    QString path;
};

}  // namespace quillborn
