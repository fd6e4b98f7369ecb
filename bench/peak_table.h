#pragma once

// The peak-memory table of the benchmarks that measure each case in a fresh
// process: the program is started again as `program --peak CASE ENTRIES`
// and prints "<peak growth KiB> <reply bytes> <ms> ...".

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <cstdio>
#include <initializer_list>

namespace quillborn::bench {

inline void printPeakTable(const QString& program, std::initializer_list<int> sizes,
                           std::initializer_list<const char*> cases, const char* timeLabel) {
    std::printf("\npeak memory per case (fresh process each)\n");
    std::printf("%-18s %9s %10s %10s %8s %9s\n", "case", "entries", "reply MiB", "peak MiB", "x reply", timeLabel);
    for (const int entries : sizes) {
        for (const char* name : cases) {
            QProcess child;
            child.start(program, {QStringLiteral("--peak"), QString::fromLatin1(name), QString::number(entries)});
            child.waitForFinished(-1);
            const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
            if (fields.size() < 3) {
                std::printf("%-18s %9d  failed\n", name, entries);
                continue;
            }
            const double peakMiB = fields[0].toDouble() / 1024.0;
            const double replyMiB = fields[1].toDouble() / (1024.0 * 1024.0);
            std::printf("%-18s %9d %10.1f %10.1f %8.2f %9lld\n", name, entries, replyMiB, peakMiB, peakMiB / replyMiB,
                        fields[2].toLongLong());
        }
    }
}

}  // namespace quillborn::bench
