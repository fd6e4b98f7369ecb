#pragma once

#include <QTemporaryDir>

namespace quillborn::testing {

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and
// HOME at fresh folders under `root`, so a test program touches none of the
// user's files. False when `root` could not be made.
bool usePrivateFolders(const QTemporaryDir& root);

}  // namespace quillborn::testing
