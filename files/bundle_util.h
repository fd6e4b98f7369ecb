#pragma once

#include "files/file_system.h"

#include <QSet>
#include <QString>

namespace quillborn {

// The bundle vocabulary shared by the walker, the indexer, the upload
// coordinator and the restore side.
//
// A bundle is a folder the user sees as one file (an application, a framework,
// a plug-in). Linux has no such folders of its own; they arrive from a Mac
// (copied apps, external disks). The rule stays name-based so backups made on
// either system are read the same way: a real directory (not a symbolic link)
// whose extension, lower-cased, is one of bundleSuffixes().
struct BundleUtil {
    // "app", "framework", "bundle", "xpc", "appex", "kext", "plugin",
    // "component", "qlgenerator", "saver", "wdgt".
    static const QSet<QString>& bundleSuffixes();

    // The suffix of a zipped bundle's server name.
    static QString archiveSuffix() { return QStringLiteral(".qbbundle.zip"); }

    // True when the path's extension, lower-cased, is a bundle extension.
    static bool hasBundleExtension(const QString& path);
    // hasBundleExtension() and the path is a directory that is not a
    // symbolic link. Blocking: call on a worker thread.
    static bool isBundleDirectory(const FileSystem& fileSystem, const QString& path);
    // True when the name ends with ".qbbundle.zip", exactly (no case folding).
    static bool isArchivedBundle(const QString& serverFilename);
};

}  // namespace quillborn
