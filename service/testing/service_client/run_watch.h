#pragma once

// Following a backup or restore run through the service's events until it
// ends, with a live progress line. The run must have been started on a
// subscribed link; events of other kinds are passed over.

#include "contract/run_state_records.h"
#include "service/testing/service_client/console_output.h"
#include "service/testing/service_client/service_link.h"

#include <qcoro/qcorotask.h>

#include <QDeadlineTimer>

namespace quillborn::tool {

// The final state: `done` or `failed`, or `idle` when the run was cancelled.
// Throws ToolError when `deadline` passes first.
QCoro::Task<BackupRunStateDTO> watchBackupRun(ServiceLink& link, Console& console, QDeadlineTimer deadline);
QCoro::Task<RestoreRunStateDTO> watchRestoreRun(ServiceLink& link, Console& console, QDeadlineTimer deadline);

}  // namespace quillborn::tool
