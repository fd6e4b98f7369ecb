#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace quillborn {

// Makes sure a file's content is on disk before it is read. On Linux nothing
// is ever evicted to the cloud, so the system implementation returns at once;
// tests use a fake for the fetch and error paths.
class LocalAvailability {
public:
    virtual ~LocalAvailability() = default;
    // Throws LocalFileError when the content cannot be brought on disk.
    virtual QCoro::Task<void> ensureLocallyAvailable(QString path) = 0;
};

class SystemLocalAvailability final : public LocalAvailability {
public:
    QCoro::Task<void> ensureLocallyAvailable(QString path) override;
};

}  // namespace quillborn
