#pragma once

// The one failure type of the file layer. Feature modules translate it at
// their boundary (upload into UploadError, restore into its own error), so
// the file layer needs to know nothing of them.

#include "core/case_error.h"

#include <QString>

namespace quillborn {

enum class LocalFileErrorCase {
    openFailed,      // cannot be opened or its status read (missing, unreadable, a link where none may be)
    notRegularFile,  // a folder, FIFO, socket or device where a file's content is read
    readFailed,      // a read failed part-way
    modified,        // the file changed while it was read (it ended before its recorded size)
    failed,          // any other local failure (cache folder, archive tool); the message says what
};

class LocalFileError : public CaseError<LocalFileError, LocalFileErrorCase> {
public:
    // "cannot open file: <path> (<system text>)"
    static LocalFileError openFailed(QString path, int errorNumber);
    // "not a regular file: <path>"
    static LocalFileError notRegularFile(QString path);
    // "cannot read file: <path> (<system text>)"
    static LocalFileError readFailed(QString path, int errorNumber);
    // The text is the caller's.
    static LocalFileError readFailed(QString path, int errorNumber, QString message);
    static LocalFileError modified(QString path);
    static LocalFileError failed(QString path, QString message, int errorNumber = 0);

    const QString& path() const { return path_; }
    // The errno value reported by the system; 0 when none applies.
    int errorNumber() const { return errorNumber_; }
    // The whole text, fit for a log line or an error shown to the user.
    const QString& description() const { return description_; }

    // The system's text for an errno value.
    static QString systemText(int errorNumber);

private:
    LocalFileError(Case errorCase, QString path, int errorNumber, QString description);

    QString path_;
    int errorNumber_;
    QString description_;
};

}  // namespace quillborn
