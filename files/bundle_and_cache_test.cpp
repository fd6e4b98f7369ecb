/*
 * Checks how bundles are recognised by name and by kind of item, and how the private cache folder
 * keeps its mode. The name checks work on text alone, while the directory check builds real items
 * in a temporary folder and asks PosixFileSystem. The cache test uses the very folder
 * PrivateCache::directory() returns and loosens its mode for a moment.
 */
#include "files/bundle_util.h"
#include "files/private_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillborn {
namespace {

TEST(BundleNames, extensionsAndArchiveSuffix) {
    struct Case {
        const char* path;
        bool bundle;
    };
    for (Case c : {Case{"/a/Tool.APP", true}, Case{"/a/Kit.framework/", true}, Case{"/a/notes.txt", false},
                   Case{"/a/Folder", false}, Case{"/a/.app", false}, Case{"/a/x.wdgt", true}})
        EXPECT_EQ(BundleUtil::hasBundleExtension(QString::fromLatin1(c.path)), c.bundle) << c.path;
    EXPECT_EQ(BundleUtil::bundleSuffixes().size(), 11);
    struct Name {
        const char* name;
        bool archived;
    };
    // Only the ending counts, so the bare suffix is accepted too, while a different case is not.
    for (Name n : {Name{"Tool.app.qbbundle.zip", true}, Name{".qbbundle.zip", true},
                   Name{"Tool.app.QBBUNDLE.ZIP", false}, Name{"Tool.zip", false}})
        EXPECT_EQ(BundleUtil::isArchivedBundle(QString::fromLatin1(n.name)), n.archived) << n.name;
}

TEST(BundleNames, onlyRealDirectoriesAreBundles) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Tool.app");
    QFile plain(dir.filePath("Plain.app"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a folder");
    plain.close();
    // The link points to a real bundle, so it is refused for being a link, not for its target.
    QFile::link(dir.filePath("Tool.app"), dir.filePath("Link.app"));
    const PosixFileSystem fs;
    EXPECT_TRUE(BundleUtil::isBundleDirectory(fs, dir.filePath("Tool.app")));
    EXPECT_FALSE(BundleUtil::isBundleDirectory(fs, dir.filePath("Plain.app")));
    EXPECT_FALSE(BundleUtil::isBundleDirectory(fs, dir.filePath("Link.app")));
}

TEST(PrivateCacheFolder, isPrivateAndRepairsLooseModes) {
    const QString folder = PrivateCache::directory();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Asking again must return the same path and also tighten the 0755 set above back to 0700.
    EXPECT_EQ(PrivateCache::directory(), folder);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString work = PrivateCache::makeWorkDirectory("w-");
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    PrivateCache::removeWorkDirectory(work);
    EXPECT_FALSE(QFileInfo::exists(work));
}

}  // namespace
}  // namespace quillborn
