/*
 * Writes a reproducible sample folder, reads a folder into sorted lists with file digests, and
 * compares two such trees. makeSampleFolder puts the contents from sampleFiles on disk with fixed
 * modification times; readTree walks a folder and hashes its regular files; compareTrees works on
 * two trees already in memory. Failures to read or write surface as ToolError, while differences
 * come back as data, split into problems and tolerated notes.
 */
#include "service/testing/service_client/local_tree.h"

#include "service/testing/service_client/service_link.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace quillborn::tool {

namespace {

// Feeds the open file to the hash as a device, so its whole content need not be held in memory. A
// failed read throws instead of giving a digest of partial content.
QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ToolError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        throw ToolError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return hash.result();
}

// Deterministic bytes, so that every run backs up the same sample.
QByteArray pseudoRandomBytes(qint64 size, quint64 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The + 1 keeps seed 0 usable: the xorshift steps below would leave a zero state at zero
    // forever.
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = char(state & 0xFF);
    }
    return bytes;
}

QByteArray textLines(int lines, const QString& topic) {
    QByteArray text;
    for (int i = 1; i <= lines; ++i) {
        text += QStringLiteral("%1, rad %2: säkerhetskopian ska bevara varje byte.\n").arg(topic).arg(i).toUtf8();
    }
    return text;
}

struct SampleFile {
    QString path;
    QByteArray content;
};

// The order matters: makeSampleFolder gives each file a time one hour after the one before it, so
// inserting a file shifts the times of those after it.
QList<SampleFile> sampleFiles(bool large) {
    QList<SampleFile> files{
        {QStringLiteral("läs mig.txt"), textLines(3, QStringLiteral("Läs mig"))},
        {QStringLiteral("tom.txt"), QByteArray()},
        {QStringLiteral("anteckningar/2024/plan.md"), textLines(40, QStringLiteral("# Plan"))},
        {QStringLiteral("anteckningar/inköp.txt"), textLines(5, QStringLiteral("Inköp"))},
        {QStringLiteral("bilder/semester 1.bin"), pseudoRandomBytes(64 * 1024, 1)},
    };
    if (large) {
        for (int i = 1; i <= 12; ++i) {
            // Two digits with a leading zero, brev 01 to brev 12; the length grows with the
            // number, so brev 03 has 60 lines.
            files.append({QStringLiteral("dokument/brev %1.txt").arg(i, 2, 10, QLatin1Char('0')),
                          textLines(20 * i, QStringLiteral("Brev %1").arg(i))});
        }
        files.append({QStringLiteral("bilder/semester 2.bin"), pseudoRandomBytes(700 * 1024, 2)});
        // More than one 8 MiB upload chunk.
        files.append({QStringLiteral("arkiv/stor fil.bin"), pseudoRandomBytes(9 * 1024 * 1024 + 123, 3)});
    }
    return files;
}

}  // namespace

qint64 LocalTree::totalBytes() const {
    qint64 total = 0;
    for (const LocalFile& file : files) {
        total += file.size;
    }
    return total;
}

LocalTree readTree(const QString& root) {
    const QDir base(root);
    if (!QFileInfo(root).isDir()) {
        throw ToolError(QStringLiteral("%1 is not a folder").arg(root));
    }
    LocalTree tree;
    // Hidden and System bring in dot files, sockets and dangling links, and without FollowSymlinks
    // the walk does not enter linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        // The link test comes first because isFile and isDir look at a link's target, which would
        // pass a link to a file off as a regular file.
        if (info.isSymLink() || (!info.isFile() && !info.isDir())) {
            tree.notRegular.append(relative);
        } else if (info.isDir()) {
            tree.folders.append(relative);
        } else {
            tree.files.append({.relativePath = relative,
                               .size = info.size(),
                               .modifiedSeconds = info.lastModified().toSecsSinceEpoch(),
                               .sha256 = sha256OfFile(info.filePath())});
        }
    }
    // The iterator gives no fixed order; sorting makes listings and the order of reported problems
    // repeatable.
    std::sort(tree.files.begin(), tree.files.end(),
              [](const LocalFile& a, const LocalFile& b) { return a.relativePath < b.relativePath; });
    tree.folders.sort();
    tree.notRegular.sort();
    return tree;
}

void makeSampleFolder(const QString& root, bool large) {
    if (QFileInfo::exists(root)) {
        throw ToolError(QStringLiteral("%1 exists already; the sample goes into a new folder").arg(root));
    }
    // Whole seconds in the past, one hour apart, so that a restore can match them exactly.
    const QDateTime first(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    // With large there are 19 files, so the last gets 09:00 plus 18 hours, 03:00 the next day.
    int index = 0;
    for (const SampleFile& sample : sampleFiles(large)) {
        const QString path = QDir(root).filePath(sample.path);
        if (!QDir().mkpath(QFileInfo(path).path())) {
            throw ToolError(QStringLiteral("cannot create the folder of %1").arg(path));
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || file.write(sample.content) != sample.content.size()) {
            throw ToolError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        }
        // Written out first: a later flush would move the time to now.
        if (!file.flush() || !file.setFileTime(first.addSecs(3600 * index++), QFileDevice::FileModificationTime)) {
            throw ToolError(QStringLiteral("cannot set the modification time of %1").arg(path));
        }
    }
}

// Gives each original file at most one problem or note, by the first test that applies: missing,
// other bytes, other time. A file with other bytes is therefore not also reported for its time.
TreeComparison compareTrees(const LocalTree& original, const LocalTree& restored) {
    TreeComparison comparison;
    QStringList& problems = comparison.problems;
    QHash<QString, const LocalFile*> restoredFiles;
    for (const LocalFile& file : restored.files) {
        restoredFiles.insert(file.relativePath, &file);
    }
    for (const LocalFile& file : original.files) {
        // take removes the match, or gives null when there is none, so what remains after the loop
        // is exactly the files the original lacks.
        const LocalFile* copy = restoredFiles.take(file.relativePath);
        if (!copy) {
            problems << QStringLiteral("missing in the restore: %1").arg(file.relativePath);
        } else if (copy->sha256 != file.sha256 || copy->size != file.size) {
            problems << QStringLiteral("other bytes: %1").arg(file.relativePath);
        } else if (copy->modifiedSeconds != file.modifiedSeconds && file.size == 0) {
            comparison.notes << QStringLiteral(
                                    "%1 is empty: the restore creates empty files without a modification time")
                                    .arg(file.relativePath);
        } else if (copy->modifiedSeconds != file.modifiedSeconds) {
            problems << QStringLiteral("other modification time: %1 (%2, restored %3)")
                            .arg(file.relativePath,
                                 QDateTime::fromSecsSinceEpoch(file.modifiedSeconds, Qt::UTC).toString(Qt::ISODate),
                                 QDateTime::fromSecsSinceEpoch(copy->modifiedSeconds, Qt::UTC).toString(Qt::ISODate));
        }
    }
    // A QHash has no fixed key order, so the leftovers are sorted.
    QStringList extra = restoredFiles.keys();
    extra.sort();
    for (const QString& path : extra) {
        problems << QStringLiteral("not in the original: %1").arg(path);
    }
    // Folders are checked on their own, so an empty one that was not restored is noticed too.
    for (const QString& folder : original.folders) {
        if (!restored.folders.contains(folder)) {
            problems << QStringLiteral("folder missing in the restore: %1").arg(folder);
        }
    }
    return comparison;
}

}  // namespace quillborn::tool
