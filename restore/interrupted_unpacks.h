#pragma once

// A bundle archive is unpacked into a hidden temporary folder beside its
// target (bundle_restore.h). When the service is killed meanwhile, that folder
// stays, and it cannot be resumed: the next unpack makes a new one. The
// archive's resume row lives until the bundle is in place, so the rows name
// every folder where one can be left. The temporary folders found there are
// removed when a restore starts and when the service starts, neither of which
// can overlap an unpack.

#include "core/log.h"
#include "persistence/resume_records.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <memory>

namespace quillborn {

class ResumeDB;

namespace interrupted_unpacks {

// ".qbrestore-" followed by an upper-case UUID, exactly: the name of an
// unpack's temporary folder (a work file has ".partial" after it).
bool isUnpackFolderName(const QString& name);

// Removes the unpack folders beside the archives these rows name, without
// following links, and logs each one.
void removeBeside(const QList<ResumableDownload>& rows, const log::Logger& log);

// The same for the rows the resume database holds. Never throws: a database
// that cannot be read is logged and nothing is removed.
QCoro::Task<void> removeRecorded(std::shared_ptr<ResumeDB> resumeDB, log::Logger log);

}  // namespace interrupted_unpacks
}  // namespace quillborn
