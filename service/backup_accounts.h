#pragma once

// Accounts in the state database: the other accounts' records left on this
// computer (counted, cleared on request), and the wipe of this computer's
// client after it was unregistered, which first stops every run, pass and
// Photos restore that could still write rows for it.
//
// Main thread only; a member of the handler (backup_side.h).

#include "service/backup_reactions.h"
#include "service/backup_runs.h"
#include "service/backup_side.h"
#include "service/photos_passes.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace quillborn {

class BackupAccounts {
public:
    // Cancels and awaits a running Photos restore and forgets it.
    using StopPhotosRestore = std::function<QCoro::Task<void>()>;

    BackupAccounts(BackupSide& side, BackupRuns& runs, PhotosPasses& photos, BackupReactions& reactions,
                   StopPhotosRestore stopPhotosRestore);

    QCoro::Task<EngineResponse> otherAccountsLocalState();
    QCoro::Task<EngineResponse> clearOtherAccountsLocalState();
    QCoro::Task<void> wipeLocalStateForUnregisteredClient(QString clientId);

private:
    BackupSide& side_;
    BackupRuns& runs_;
    PhotosPasses& photos_;
    BackupReactions& reactions_;
    StopPhotosRestore stopPhotosRestore_;
};

}  // namespace quillborn
