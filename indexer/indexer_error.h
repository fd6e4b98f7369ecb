#pragma once

#include "core/case_error.h"

#include <QString>

namespace quillborn {

enum class IndexerErrorCase { localFileError, networkError, malformedServerResponse };

// Failures of the index pass itself (walk problems below a selection root and
// unreachable roots are reported, not thrown).
class IndexerError : public CaseError<IndexerError, IndexerErrorCase> {
public:
    static IndexerError localFileError(QString path, QString message);
    static IndexerError networkError(QString underlying);
    static IndexerError malformedServerResponse(QString message);

    // localFileError: the path; otherwise empty.
    const QString& path() const { return path_; }
    // The message, or the underlying text for networkError.
    const QString& message() const { return message_; }
    QString description() const;

    friend bool operator==(const IndexerError& a, const IndexerError& b) {
        return a.kind() == b.kind() && a.path_ == b.path_ && a.message_ == b.message_;
    }

private:
    IndexerError(Case errorCase, QString path, QString message);
    QString path_;
    QString message_;
};

}  // namespace quillborn
