/*
 * Prints finished lines and live progress to standard output, and turns byte counts and a server
 * copy into text. Console decides once, at construction, whether output goes to a terminal;
 * progress then either redraws one screen line or prints spaced-out lines. A finished line first
 * closes an open progress line, so the two don't share a row.
 */
#include "service/testing/service_client/console_output.h"

#include <unistd.h>

#include <QMap>
#include <cstdio>

namespace quillborn::tool {

namespace {

constexpr qint64 kProgressIntervalMs = 1000;
constexpr qsizetype kTerminalWidth = 79;

void write(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

Console::Console() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

void Console::line(const QString& text) {
    endProgress();
    write(text + QLatin1Char('\n'));
}

void Console::progress(const QString& phase, const QString& text) {
    const bool phaseChanged = phase != lastPhase_;
    lastPhase_ = phase;
    const QString shown = QStringLiteral("  %1 %2").arg(phase, -12).arg(text);
    if (terminal_) {
        // One screen line, so that the next one can replace it.
        const QString fitted = shown.size() > kTerminalWidth ? shown.left(kTerminalWidth - 1) + QChar(0x2026) : shown;
        // The carriage return and the clear-to-end sequence wipe the old line, so a shorter text
        // leaves no tail of a longer one.
        write(QStringLiteral("\r\033[K") + fitted);
        progressShown_ = true;
        return;
    }
    if (phaseChanged || !sinceLast_.isValid() || sinceLast_.elapsed() >= kProgressIntervalMs) {
        sinceLast_.start();
        write(shown + QLatin1Char('\n'));
    }
}

void Console::endProgress() {
    if (progressShown_) {
        write(QStringLiteral("\n"));
        progressShown_ = false;
    }
    // Forgetting the phase makes the next progress line count as a change of phase, so off a
    // terminal it appears without waiting out the interval.
    lastPhase_.clear();
}

QString formatBytes(qint64 bytes) {
    if (bytes < 1000) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // 12345678 bytes: 12345.678 is divided once more to 12.345678 and prints as "12.3 MB". TB is
    // the last unit, however large the value.
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QStringList treeLines(const QString& rootName, const ServerCopy& copy, int maxLines) {
    // Folders and files by path; a folder sorts before what it holds.
    QMap<QString, const ServerFile*> entries;
    for (const QString& folder : copy.folders) {
        // The null value marks a folder when the map is walked below.
        entries.insert(folder + QLatin1Char('/'), nullptr);
    }
    for (const ServerFile& file : copy.files) {
        entries.insert(file.relativePath, &file);
    }
    QStringList lines{QStringLiteral("  %1/").arg(rootName)};
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // The root line is not counted: with 5 entries and maxLines 3, the loop stops at 4 lines
        // and reports 5 - 3 = 2 more.
        if (lines.size() > maxLines) {
            lines << QStringLiteral("  … and %1 more").arg(entries.size() - (lines.size() - 1));
            break;
        }
        const QString path = it.key().endsWith(QLatin1Char('/')) ? it.key().chopped(1) : it.key();
        const QString indent(2 * (path.count(QLatin1Char('/')) + 2), QLatin1Char(' '));
        const QString name = path.section(QLatin1Char('/'), -1);
        if (!it.value()) {
            lines << indent + name + QLatin1Char('/');
        } else {
            lines << QStringLiteral("%1%2  %3  sha256 %4…")
                         .arg(indent, name, formatBytes(it.value()->size),
                              QString::fromLatin1(it.value()->sha256.toHex().left(12)));
        }
    }
    return lines;
}

}  // namespace quillborn::tool
