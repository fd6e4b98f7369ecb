#pragma once

#include "core/log.h"

namespace quillborn {

// A logger of the service host: subsystem "se.quillborn.QuillbornBackup.daemon",
// category named after the component ("main", "EngineService", ...).
inline log::Logger serviceLogger(const char* category) {
    return log::Logger(QString::fromLatin1(log::kDaemonSubsystem), QString::fromLatin1(category));
}

}  // namespace quillborn
