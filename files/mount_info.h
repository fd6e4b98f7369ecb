#pragma once

// The kernel's mount table as this process sees it (/proc/self/mountinfo):
// one entry per mount, with the device it lives on and what was mounted.

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

struct MountEntry {
    int mountId = 0;
    dev_t device = 0;  // the major:minor of the mounted file system
    QString mountPoint;
    QString fileSystemType;
    QString source;  // e.g. "/dev/sdb1"; whatever the file system calls it

    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// The entries of mountinfo text; lines that do not have the fields are
// skipped. Octal escapes ("\040" for a space) are decoded.
QList<MountEntry> parseMountInfo(const QByteArray& text);

// Reads and parses the file; nothing when it cannot be read.
std::optional<QList<MountEntry>> readMountInfo(const QString& path = QStringLiteral("/proc/self/mountinfo"));

}  // namespace quillborn
