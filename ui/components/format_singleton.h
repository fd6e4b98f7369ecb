#pragma once

#include <QtQml/qqmlregistration.h>

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

namespace quillborn::ui {

// The shared formats for QML. Presenters format in C++ (the functions this
// calls); a view uses these only for a value it shows as it comes, such as a
// size column in a list delegate.
class Format : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Format(QObject* parent = nullptr);

    // rate_format.h
    Q_INVOKABLE QString bytesPerSecond(double bytesPerSecond) const;
    Q_INVOKABLE bool isRateShown(double bytesPerSecond) const;
    Q_INVOKABLE QString bitsPerSecond(qint64 bitsPerSecond) const;
    // byte_count_format.h: file style, binary style, and the trees' size column
    Q_INVOKABLE QString byteCount(qint64 bytes) const;
    Q_INVOKABLE QString binaryByteCount(qint64 bytes) const;
    Q_INVOKABLE QString fileSize(qint64 bytes, bool isFolder) const;
    // number_format.h
    Q_INVOKABLE QString count(qint64 count) const;
    Q_INVOKABLE QString fixedDecimal(double value, int decimals) const;
    Q_INVOKABLE QString shortDate(const QDate& date) const;
    Q_INVOKABLE QString hourOfDay(int hour) const;
    // duration_format.h and age_format.h
    Q_INVOKABLE QString duration(double seconds) const;
    Q_INVOKABLE QString durationInWords(double seconds) const;
    Q_INVOKABLE qint64 pauseMinutesLeft(const QDateTime& now, const QDateTime& until) const;
    // pause_countdown.h; an invalid pausedUntil (an invalid date in QML) means no end
    Q_INVOKABLE QString pauseCountdown(const QDateTime& pausedUntil, const QDateTime& now) const;
    Q_INVOKABLE QString relativeAge(const QDateTime& date, const QDateTime& now) const;
    Q_INVOKABLE QString relativeDate(const QDateTime& date, const QDateTime& now) const;
};

}  // namespace quillborn::ui
