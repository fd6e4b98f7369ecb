#pragma once

// Which selections a volume change concerns.

#include "persistence/state_records.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quillborn::volumes {

// The local paths, in row order, of the selections at or below the mount
// point (a path that merely begins with the same letters, as "/mnt/Disk2"
// for "/mnt/Disk", is another volume).
QStringList selectionsOnVolume(const QList<SelectionPath>& rows, const QString& mountPoint);

}  // namespace quillborn::volumes
