/*
 * Turns the kernel's mountinfo text into mount entries. Each line is split at spaces, its
 * separator located, its id and device checked, and only then are the text fields unescaped. A
 * line that fails a check is dropped without affecting the others.
 */
#include "files/mount_info.h"

#include <sys/sysmacros.h>

#include <QFile>

namespace quillborn {
namespace {

QString unescaped(const QByteArray& field) {
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash. "\040" gives octal 40 = 32, a space; a value
        // above 255, such as "\777" = 511, or a cut-off escape is kept literally.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                decoded.append(char(value));
                i += 3;
                continue;
            }
        }
        decoded.append(field[i]);
    }
    return QFile::decodeName(decoded);
}

std::optional<dev_t> parsedDevice(const QByteArray& field) {
    const qsizetype colon = field.indexOf(':');
    // Rejects a missing colon and an empty major number alike.
    if (colon <= 0) {
        return std::nullopt;
    }
    bool majorOk = false;
    bool minorOk = false;
    const uint major = field.left(colon).toUInt(&majorOk);
    const uint minor = field.mid(colon + 1).toUInt(&minorOk);
    if (!majorOk || !minorOk) {
        return std::nullopt;
    }
    return makedev(major, minor);
}

}  // namespace

QList<MountEntry> parseMountInfo(const QByteArray& text) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    QList<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The first six fields are fixed, so the search starts at index 6: a "-" used as a mount
        // point is not taken for the separator. Optional fields only push it further right.
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (fields.size() < 7 || separator < 0) {
            continue;
        }
        bool idOk = false;
        const int id = fields[0].toInt(&idOk);
        const std::optional<dev_t> device = parsedDevice(fields[2]);
        if (!idOk || !device) {
            continue;
        }
        MountEntry entry;
        entry.mountId = id;
        entry.device = *device;
        // Unescaped after the split, because a decoded space would otherwise break the field in
        // two.
        entry.mountPoint = unescaped(fields[4]);
        // A line that ends after the separator still counts; its type and source stay empty.
        entry.fileSystemType = separator + 1 < fields.size() ? unescaped(fields[separator + 1]) : QString();
        entry.source = separator + 2 < fields.size() ? unescaped(fields[separator + 2]) : QString();
        entries.append(entry);
    }
    return entries;
}

std::optional<QList<MountEntry>> readMountInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A proc file reports size 0: read until the end.
    return parseMountInfo(file.readAll());
}

}  // namespace quillborn
