#pragma once

#include "persistence/resume_db.h"
#include "persistence/state_db.h"

#include <QString>
#include <memory>

namespace quillborn {

// The service's two databases, opened once at start. The resume database
// holds only throwaway progress: when it cannot be opened it is moved aside
// and started afresh, and if even that fails the service runs with `resume`
// null but keeps its state database. When the state database fails, both are
// null ("Failed to open shared databases: ..." is logged).
struct SharedDatabases {
    std::shared_ptr<StateDB> state;
    std::shared_ptr<ResumeDB> resume;
};

// `dataRoot` replaces $XDG_DATA_HOME when not empty.
SharedDatabases openSharedDatabases(const QString& dataRoot, StateDBOptions options);

}  // namespace quillborn
