#include "files/mount_table.h"

#include <QFile>

namespace quillborn {

ProcMountTable::ProcMountTable(QString mountInfoPath) : path_(std::move(mountInfoPath)) {}

std::optional<QStringList> ProcMountTable::mountPoints() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // mountinfo is a proc file: size 0, read until the end.
    return parse(file.readAll());
}

QStringList ProcMountTable::parse(const QByteArray& mountInfo) {
    QStringList points;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) {
            continue;
        }
        const QByteArray& escaped = fields[4];
        QByteArray decoded;
        decoded.reserve(escaped.size());
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                bool ok = false;
                const int value = escaped.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    decoded.append(char(value));
                    i += 3;
                    continue;
                }
            }
            decoded.append(escaped[i]);
        }
        points.append(QFile::decodeName(decoded));
    }
    return points;
}

const QStringList& removableMountRoots() {
    static const QStringList roots{QStringLiteral("/Volumes/"), QStringLiteral("/media/"),
                                   QStringLiteral("/run/media/"), QStringLiteral("/mnt/")};
    return roots;
}

std::optional<QString> removableRootOf(const QString& path) {
    for (const QString& root : removableMountRoots()) {
        if (path.startsWith(root)) {
            const QString rest = path.mid(root.size());
            if (rest.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
                return std::nullopt;
            }
            return root;
        }
    }
    return std::nullopt;
}

bool isRemovablePathMounted(const QString& path, const QString& removableRoot, const QStringList& mountPoints) {
    for (QString point : mountPoints) {
        while (point.size() > 1 && point.endsWith(QLatin1Char('/'))) {
            point.chop(1);
        }
        if (!point.startsWith(removableRoot) || point.size() <= removableRoot.size()) {
            continue;
        }
        if (path == point || path.startsWith(point + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

}  // namespace quillborn
