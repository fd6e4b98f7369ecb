#pragma once

// The answers to a start that the run lock refused, one per side, so that
// every start (file run, Photos pass, Photos restore, file restore) refuses
// the same way:
//
//   backup side   held by a backup: a duplicate trigger, ignored (ok)
//                 held by a restore: the user's request fails with
//                 restoreInProgress; an automatic trigger is remembered for
//                 the catch-up after the restore and dropped (ok)
//   restore side  held by a restore: restoreInProgress; by a backup:
//                 backupInProgress
//
// `operation` names the start in the log ("startBackup").

#include "contract/engine_response.h"
#include "core/log.h"
#include "engine/run_arbiter.h"
#include "service/run_origin.h"

#include <QString>

namespace quillborn {

EngineResponse refusedBackupSideStart(RunArbiter& arbiter, RunSide blockedBy, RunOrigin origin,
                                      const QString& operation, const QString& restoreRunningText,
                                      const log::Logger& log);

EngineResponse refusedRestoreSideStart(RunSide blockedBy, const QString& operation, const QString& restoreActiveText,
                                       const QString& backupActiveText, const log::Logger& log);

}  // namespace quillborn
