#pragma once

// The logging facade: one Logger per subsystem + category, four levels, and
// values that are private unless marked public.
//
//   const log::Logger logger{log::kLibrarySubsystem, QStringLiteral("Upload")};
//   logger.info("Uploaded %1 of %2 to %3", {log::pub(done), log::pub(total), path});
//   // written: "Uploaded 3 of 7 to <private>"
//
// Placeholders are Qt-style %1..%99, filled in one pass (a value containing
// "%2" is not expanded again). Lines go to Qt's message handler under the
// QLoggingCategory "subsystem.category" (journald or stderr), and to every
// registered Sink, whatever the category filter says. Safe from any thread.

#include <QString>
#include <QVariant>
#include <concepts>
#include <initializer_list>
#include <string>
#include <type_traits>

class QLoggingCategory;

namespace quillborn::log {

// The two subsystems: libraries log under the first, the service's own code
// under the second.
inline constexpr const char* kLibrarySubsystem = "se.quillborn.QuillbornBackup";
inline constexpr const char* kDaemonSubsystem = "se.quillborn.QuillbornBackup.daemon";

enum class Level {
    Debug,
    Info,
    Default,  // the unmarked level ("notice")
    Error,
};

QString levelName(Level level);

// A value to fill a placeholder with. Plain values are private.
class Value {
public:
    Value(const QVariant& value, bool isPublic = false) : value_(value), public_(isPublic) {}
    Value(const QString& value) : value_(value) {}
    Value(const char* value) : value_(QString::fromUtf8(value)) {}
    Value(const std::string& value) : value_(QString::fromStdString(value)) {}
    template <std::integral I>
    Value(I value) : value_(toVariant(value)) {}
    Value(double value) : value_(value) {}
    // Anything else QVariant holds (QUrl, QDateTime, QByteArray, ...).
    template <class T>
    requires(!std::integral<T> && !std::same_as<T, Value> && std::constructible_from<QVariant, const T&>)
        Value(const T& value)
        : value_(QVariant(value)) {}

    const QVariant& value() const { return value_; }
    bool isPublic() const { return public_; }
    // What the written line shows: the value, or "<private>".
    QString rendered() const;
    // The value as text, whatever its privacy.
    QString text() const;

private:
    template <std::integral I>
    static QVariant toVariant(I value) {
        if constexpr (std::is_same_v<I, bool>) {
            return QVariant(value);
        } else if constexpr (std::is_signed_v<I>) {
            return QVariant(static_cast<qlonglong>(value));
        } else {
            return QVariant(static_cast<qulonglong>(value));
        }
    }

    QVariant value_;
    bool public_ = false;
};

inline Value pub(const Value& value) {
    return Value(value.value(), true);
}
inline Value priv(const Value& value) {
    return Value(value.value(), false);
}

// Fills %1..%N of `format` with the rendered values.
QString render(const QString& format, std::initializer_list<Value> args);

class Logger {
public:
    Logger(QString subsystem, QString category);

    const QString& subsystem() const { return subsystem_; }
    const QString& category() const { return category_; }
    // The Qt category "subsystem.category" (shared by equal loggers).
    const QLoggingCategory& loggingCategory() const { return *qtCategory_; }

    void debug(const QString& format, std::initializer_list<Value> args = {}) const;
    void info(const QString& format, std::initializer_list<Value> args = {}) const;
    void notice(const QString& format, std::initializer_list<Value> args = {}) const;
    void error(const QString& format, std::initializer_list<Value> args = {}) const;
    void write(Level level, const QString& format, std::initializer_list<Value> args = {}) const;

private:
    QString subsystem_;
    QString category_;
    const QLoggingCategory* qtCategory_;
};

// One written line.
struct Line {
    QString subsystem;
    QString category;
    Level level;
    QString text;
};

// Receives every written line. write() may be called from any thread and
// must not log itself.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Line& line) = 0;
};

// Sinks must be removed before they die.
void addSink(Sink* sink);
void removeSink(Sink* sink);

}  // namespace quillborn::log
