/*
 * Tells bundles by the last component of a path, and asks the file system only when that name
 * already qualifies.
 */
#include "files/bundle_util.h"

namespace quillborn {

// Built once, on the first call, and shared by reference. Entries must be lower-case, because the
// look-up lowers the extension first.
const QSet<QString>& BundleUtil::bundleSuffixes() {
    static const QSet<QString> suffixes = {
        QStringLiteral("app"),    QStringLiteral("framework"), QStringLiteral("bundle"),
        QStringLiteral("xpc"),    QStringLiteral("appex"),     QStringLiteral("kext"),
        QStringLiteral("plugin"), QStringLiteral("component"), QStringLiteral("qlgenerator"),
        QStringLiteral("saver"),  QStringLiteral("wdgt"),
    };
    return suffixes;
}

bool BundleUtil::hasBundleExtension(const QString& path) {
    QString name = path;
    // Stops at one character, so "/" itself is kept.
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1)
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // For "/a/Tool.APP" the name is "Tool.APP", the dot is at 4 and "app" is looked up.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    return bundleSuffixes().contains(name.mid(dot + 1).toLower());
}

bool BundleUtil::isBundleDirectory(const FileSystem& fileSystem, const QString& path) {
    if (!hasBundleExtension(path))
        return false;
    // Passing `false` makes a link report its own type, so it fails the directory check.
    const FileResult<FileStatus> status = fileSystem.status(path, false);
    return status.ok() && status.value->type == FileType::directory;
}

bool BundleUtil::isArchivedBundle(const QString& serverFilename) {
    return serverFilename.endsWith(archiveSuffix(), Qt::CaseSensitive);
}

}  // namespace quillborn
