#pragma once

// The end-of-pass clean-up of failure records: an asset the pass no longer
// enumerated cannot fail again, so its record would stay for ever.

#include "core/log.h"

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace quillborn {

class PhotosPassStore;

// Drops, with a log line each, the client's failure records whose local
// identifier is not among those enumerated; returns their identifiers, most
// recent failure first. Store errors are dropped: a failing read skips the
// clean-up, a failing deletion goes on with the next record.
QCoro::Task<QStringList> dropFailureRecordsOfVanishedAssets(std::shared_ptr<PhotosPassStore> store, QString clientId,
                                                            QSet<QString> enumeratedLocalIdentifiers,
                                                            log::Logger logger);

}  // namespace quillborn
