/*
 * Picks the selections on a volume by comparing path text, case-sensitively and without touching
 * the file system.
 */
#include "service/volume_reactions.h"

namespace quillborn::volumes {

QStringList selectionsOnVolume(const QList<SelectionPath>& rows, const QString& mountPoint) {
    // The root "/" already ends in a slash; a second one would match no ordinary path.
    const QString prefix = mountPoint.endsWith(QLatin1Char('/')) ? mountPoint : mountPoint + QLatin1Char('/');
    QStringList paths;
    for (const SelectionPath& row : rows) {
        if (row.localPath == mountPoint || row.localPath.startsWith(prefix)) {
            paths.append(row.localPath);
        }
    }
    return paths;
}

}  // namespace quillborn::volumes
