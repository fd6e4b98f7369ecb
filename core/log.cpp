/*
 * Formats log messages and delivers them to Qt's logging and to registered sinks. A Logger looks
 * up its Qt category once, in a table shared by all loggers, and its level methods all go through
 * write(). That method renders the text only if the category is enabled or a sink exists, and
 * non-public values are masked during rendering. The category table and the sink list each have
 * their own mutex.
 */
#include "core/log.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMessageLogger>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quillborn::log {

namespace {

const QString kPrivate = QStringLiteral("<private>");

// QLoggingCategory keeps a pointer to its name, so each entry owns both.
struct CategoryEntry {
    // Declared before category, so it is destroyed after the object that points into it.
    QByteArray name;
    std::unique_ptr<QLoggingCategory> category;
};

// A function-local static is built on first use, so a Logger constructed during static
// initialisation elsewhere still finds a working mutex.
std::mutex& categoriesMutex() {
    static std::mutex mutex;
    return mutex;
}

// guarded by categoriesMutex(); entries are never removed
std::map<QByteArray, CategoryEntry>& categories() {
    static std::map<QByteArray, CategoryEntry> map;
    return map;
}

std::mutex& sinksMutex() {
    static std::mutex mutex;
    return mutex;
}

// guarded by sinksMutex()
std::vector<Sink*>& sinks() {
    static std::vector<Sink*> list;
    return list;
}

// Equal joined names share one category: "a.b" with "c" and "a" with "b.c" both give "a.b.c". The
// pointer stays valid after the lock is released because entries are never erased.
const QLoggingCategory* categoryFor(const QString& subsystem, const QString& category) {
    QByteArray name = (subsystem + QLatin1Char('.') + category).toUtf8();
    std::lock_guard lock(categoriesMutex());
    auto& map = categories();
    auto it = map.find(name);
    if (it == map.end()) {
        CategoryEntry entry;
        entry.name = name;
        // Debug is off by default, as in the system log; QT_LOGGING_RULES can
        // turn it on per category.
        entry.category = std::make_unique<QLoggingCategory>(entry.name.constData(), QtInfoMsg);
        // Moving the entry keeps the QByteArray's heap buffer, so the name pointer already given
        // to the category remains valid.
        it = map.emplace(name, std::move(entry)).first;
    }
    return it->second.category.get();
}

// The answer is only a snapshot, since the lock is released on return. write() takes the lock
// again before walking the list.
bool anySinks() {
    std::lock_guard lock(sinksMutex());
    return !sinks().empty();
}

}  // namespace

QString levelName(Level level) {
    switch (level) {
    case Level::Debug:
        return QStringLiteral("debug");
    case Level::Info:
        return QStringLiteral("info");
    case Level::Default:
        return QStringLiteral("default");
    case Level::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("default");
}

QString Value::text() const {
    switch (value_.typeId()) {
    case QMetaType::QStringList:
        return value_.toStringList().join(QStringLiteral(", "));
    case QMetaType::QDateTime:
        return value_.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QUrl:
        return value_.toUrl().toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value_.toByteArray());
    case QMetaType::Double:
        // 17 significant digits identify a double exactly, and 9 do so for a float; 0.1 therefore
        // prints as 0.10000000000000001.
        return QString::number(value_.toDouble(), 'g', 17);
    case QMetaType::Float:
        return QString::number(value_.toFloat(), 'g', 9);
    default:
        break;
    }
    // An invalid variant is shown as "(null)", while a valid empty string stays empty.
    if (!value_.isValid()) {
        return QStringLiteral("(null)");
    }
    return value_.toString();
}

QString Value::rendered() const {
    return public_ ? text() : kPrivate;
}

// Placeholders count from 1, and one that names no given value is copied unchanged. Inserted text
// is not scanned again, so a value containing "%2" stays literal.
QString render(const QString& format, std::initializer_list<Value> args) {
    const auto* values = args.begin();
    const qsizetype count = static_cast<qsizetype>(args.size());
    QString out;
    out.reserve(format.size() + 16 * count);
    const qsizetype length = format.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < length && format.at(i + 1).isDigit()) {
            // Up to two digits, as QString::arg reads them; the longest
            // placeholder that names a given value wins.
            int number = format.at(i + 1).digitValue();
            qsizetype used = 1;
            if (i + 2 < length && format.at(i + 2).isDigit()) {
                // With two values, "%12" gives 12, which is too large, so value 1 is inserted and
                // the "2" follows as text. With twelve values it names value 12. "%01" gives 1 and
                // consumes both digits.
                const int two = number * 10 + format.at(i + 2).digitValue();
                if (two >= 1 && two <= count) {
                    number = two;
                    used = 2;
                }
            }
            if (number >= 1 && number <= count) {
                out += values[number - 1].rendered();
                // Skips the digits; the loop's own increment steps past the percent sign.
                i += used;
                continue;
            }
        }
        out += c;
    }
    return out;
}

Logger::Logger(QString subsystem, QString category)
    : subsystem_(std::move(subsystem)),
      category_(std::move(category)),
      qtCategory_(categoryFor(subsystem_, category_)) {}

void Logger::debug(const QString& format, std::initializer_list<Value> args) const {
    write(Level::Debug, format, args);
}

void Logger::info(const QString& format, std::initializer_list<Value> args) const {
    write(Level::Info, format, args);
}

void Logger::notice(const QString& format, std::initializer_list<Value> args) const {
    write(Level::Default, format, args);
}

void Logger::error(const QString& format, std::initializer_list<Value> args) const {
    write(Level::Error, format, args);
}

void Logger::write(Level level, const QString& format, std::initializer_list<Value> args) const {
    QtMsgType type = QtInfoMsg;
    switch (level) {
    case Level::Debug:
        type = QtDebugMsg;
        break;
    case Level::Info:
    // Qt gets the same type for both levels; sinks still see the difference through the level in
    // Line.
    case Level::Default:
        type = QtInfoMsg;
        break;
    case Level::Error:
        type = QtCriticalMsg;
        break;
    }
    const bool toQt = qtCategory_->isEnabled(type);
    // Avoids rendering when nobody would receive the text. A disabled category alone doesn't stop
    // a line from reaching the sinks.
    if (!toQt && !anySinks()) {
        return;
    }
    const QString text = render(format, args);
    if (toQt) {
        QMessageLogger logger(nullptr, 0, nullptr, qtCategory_->categoryName());
        switch (type) {
        case QtDebugMsg:
            // Passing the text as an argument to "%s" keeps percent signs in it from being read as
            // format directives.
            logger.debug("%s", qUtf8Printable(text));
            break;
        case QtCriticalMsg:
            logger.critical("%s", qUtf8Printable(text));
            break;
        default:
            logger.info("%s", qUtf8Printable(text));
            break;
        }
    }
    const Line line{subsystem_, category_, level, text};
    // Sinks are called under the lock so that removeSink() never returns
    // while its sink is still writing.
    std::lock_guard lock(sinksMutex());
    // The mutex is not recursive, so a sink's write() must not log through a Logger or call
    // addSink() or removeSink().
    for (Sink* sink : sinks()) {
        sink->write(line);
    }
}

// Stores the bare pointer without taking ownership, so the sink must outlive its registration.
// Adding it twice delivers each line twice.
void addSink(Sink* sink) {
    std::lock_guard lock(sinksMutex());
    sinks().push_back(sink);
}

void removeSink(Sink* sink) {
    std::lock_guard lock(sinksMutex());
    auto& list = sinks();
    // Drops every occurrence of the sink; one that was not registered leaves the list unchanged.
    list.erase(std::remove(list.begin(), list.end(), sink), list.end());
}

}  // namespace quillborn::log
