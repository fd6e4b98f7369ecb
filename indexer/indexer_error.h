#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quillborn {

// Failures of the index pass itself (walk problems below a selection root and
// unreachable roots are reported, not thrown).
class IndexerError : public std::exception {
public:
    enum class Case { localFileError, networkError, malformedServerResponse };

    static IndexerError localFileError(QString path, QString message);
    static IndexerError networkError(QString underlying);
    static IndexerError malformedServerResponse(QString message);

    Case errorCase() const { return case_; }
    // localFileError: the path; otherwise empty.
    const QString& path() const { return path_; }
    // The message, or the underlying text for networkError.
    const QString& message() const { return message_; }
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const IndexerError& a, const IndexerError& b) {
        return a.case_ == b.case_ && a.path_ == b.path_ && a.message_ == b.message_;
    }

private:
    IndexerError(Case errorCase, QString path, QString message);
    Case case_;
    QString path_;
    QString message_;
    std::string what_;
};

}  // namespace quillborn
