#pragma once

#include <QString>

namespace quillborn::IPCConstants {

// The name the service listens on and the application connects to (on Linux
// the name of the service's socket in $XDG_RUNTIME_DIR and of its user unit).
inline const QString machServiceName = QStringLiteral("se.quillborn.QuillbornBackup.daemon");

}  // namespace quillborn::IPCConstants
