/*
 * Creates a set of folders inside a temporary one, then points the process environment at them.
 */
#include "core/testmain/private_folders.h"

#include <QDir>
#include <cstdlib>

namespace quillborn::testing {

bool usePrivateFolders(const QTemporaryDir& home) {
    if (!home.isValid()) {
        return false;
    }
    const QString root = home.path();
    for (const char* sub : {"data", "config", "cache", "runtime", "home"}) {
        QDir(root).mkpath(QString::fromLatin1(sub));
    }
    // The XDG rules want the runtime folder open to its owner alone, mode 0700.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The final 1 replaces a value inherited from the user's session.
    setenv("XDG_DATA_HOME", qPrintable(root + "/data"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(root + "/config"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(root + "/cache"), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(root + "/runtime"), 1);
    setenv("HOME", qPrintable(root + "/home"), 1);
    return true;
}

}  // namespace quillborn::testing
