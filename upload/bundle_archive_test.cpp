#include "upload/bundle_archiver.h"
#include "upload/bundle_util.h"
#include "upload/chunk_reader.h"
#include "upload/private_cache.h"

#include "api/upload_error.h"
#include "core/testing/async_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillborn {
namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QString fakeZip(const QTemporaryDir& dir, const QByteArray& script)
{
    const QString path = dir.filePath(QStringLiteral("fake-zip"));
    writeFile(path, "#!/bin/sh\n" + script + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

UploadError uploadFailure(QCoro::Task<QString> task)
{
    try {
        runAsync(std::move(task));
    } catch (const UploadError& error) {
        return error;
    }
    ADD_FAILURE() << "no UploadError";
    return UploadError::transport({});
}

TEST(BundleNames, extensionsAndArchiveSuffix)
{
    struct Case { const char* path; bool bundle; };
    for (Case c : {Case{"/a/Tool.APP", true}, Case{"/a/Kit.framework/", true}, Case{"/a/notes.txt", false},
                   Case{"/a/Folder", false}, Case{"/a/.app", false}, Case{"/a/x.wdgt", true}})
        EXPECT_EQ(BundleUtil::hasBundleExtension(QString::fromLatin1(c.path)), c.bundle) << c.path;
    EXPECT_EQ(BundleUtil::bundleSuffixes().size(), 11);
    struct Name { const char* name; bool archived; };
    for (Name n : {Name{"Tool.app.qbbundle.zip", true}, Name{".qbbundle.zip", true},
                   Name{"Tool.app.QBBUNDLE.ZIP", false}, Name{"Tool.zip", false}})
        EXPECT_EQ(BundleUtil::isArchivedBundle(QString::fromLatin1(n.name)), n.archived) << n.name;
}

TEST(BundleNames, onlyRealDirectoriesAreBundles)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Tool.app");
    writeFile(dir.filePath("Plain.app"), "not a folder");
    QFile::link(dir.filePath("Tool.app"), dir.filePath("Link.app"));
    EXPECT_TRUE(BundleUtil::isBundleDirectory(dir.filePath("Tool.app")));
    EXPECT_FALSE(BundleUtil::isBundleDirectory(dir.filePath("Plain.app")));
    EXPECT_FALSE(BundleUtil::isBundleDirectory(dir.filePath("Link.app")));
}

TEST(BundleArchive, zipsTheFolderUnderItsNameAndUnpacksToIt)
{
    for (const QString& name : {QStringLiteral("Tool.app"), QStringLiteral("-dash.app")}) {
        QTemporaryDir source, unpacked;
        writeFile(source.filePath(name + "/Contents/Info.plist"), "<plist/>");
        writeFile(source.filePath(name + "/Contents/MacOS/tool"), QByteArray(5000, 'x'));
        QFile::link("Info.plist", source.filePath(name + "/Contents/link"));

        const QString archive = runAsync(BundleArchiver::createBundleArchive(source.filePath(name)));
        EXPECT_TRUE(archive.startsWith(PrivateCache::directory() + "/")) << archive.toStdString();
        EXPECT_TRUE(QFileInfo(archive).fileName().endsWith("-" + name + ".zip"));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        QProcess unzip;
        unzip.setWorkingDirectory(unpacked.path());
        unzip.start("/usr/bin/unzip", {"-q", archive});
        ASSERT_TRUE(unzip.waitForFinished());
        ASSERT_EQ(unzip.exitCode(), 0);
        EXPECT_EQ(entriesOf(unpacked.path()), QStringList{name});
        QFile tool(unpacked.filePath(name + "/Contents/MacOS/tool"));
        ASSERT_TRUE(tool.open(QIODevice::ReadOnly));
        EXPECT_EQ(tool.readAll(), QByteArray(5000, 'x'));
        EXPECT_EQ(QFileInfo(unpacked.filePath(name + "/Contents/link")).symLinkTarget(),
                  unpacked.filePath(name + "/Contents/Info.plist"));

        BundleArchiver::removeArchive(archive);
        EXPECT_TRUE(entriesOf(PrivateCache::directory()).isEmpty());
    }
}

TEST(BundleArchive, failuresRemoveThePartialArchive)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Tool.app");
    const QString bundle = dir.filePath("Tool.app");

    BundleArchiveOptions exits18{fakeZip(dir, "touch \"$5\"; exit 18"), {}};
    const UploadError failed = uploadFailure(BundleArchiver::createBundleArchive(bundle, {}, exits18));
    EXPECT_EQ(failed.text(), "zip exited with status 18 for bundle " + bundle);

    BundleArchiveOptions missing{dir.filePath("no-such-zip"), {}};
    const UploadError notRun = uploadFailure(BundleArchiver::createBundleArchive(bundle, {}, missing));
    EXPECT_TRUE(notRun.text().startsWith("Failed to run " + missing.zipProgram + " for bundle " + bundle + ": "));

    EXPECT_TRUE(entriesOf(PrivateCache::directory()).isEmpty());
}

TEST(BundleArchive, cancellationBeforeOrDuringZip)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Tool.app");
    const QString marker = dir.filePath("started");
    BundleArchiveOptions slow{fakeZip(dir, "touch \"$5\" \"" + marker.toUtf8() + "\"; exec sleep 30"), {}};

    CancellationSource early;
    early.cancel();
    EXPECT_THROW(runAsync(BundleArchiver::createBundleArchive(dir.filePath("Tool.app"), early.token(), slow)),
                 CancelledError);
    EXPECT_FALSE(QFile::exists(marker));

    CancellationSource during;
    auto task = BundleArchiver::createBundleArchive(dir.filePath("Tool.app"), during.token(), slow);
    QElapsedTimer watchdog;
    watchdog.start();
    while (!QFile::exists(marker) && watchdog.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(QFile::exists(marker));
    during.cancel();
    EXPECT_THROW(runAsync(std::move(task)), CancelledError);
    EXPECT_TRUE(entriesOf(PrivateCache::directory()).isEmpty());
}

TEST(PrivateCacheFolder, isPrivateAndRepairsLooseModes)
{
    const QString folder = PrivateCache::directory();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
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

TEST(ChunkReads, lengthsAndShrinkingFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    writeFile(path, QByteArray(3000, 'a'));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(readChunk(file, 1000, 3000, 1500).size(), 1500);
    EXPECT_EQ(readChunk(file, 2500, 3000, 1500).size(), 500);

    // The file shrank: to exactly the offset, or inside the chunk.
    try {
        readChunk(file, 3000, 4000, 1500);
        ADD_FAILURE();
    } catch (const UploadError& error) {
        EXPECT_EQ(error.text(), "read of 1000 bytes at offset 3000 returned empty");
    }
    try {
        readChunk(file, 2000, 4000, 1500);
        ADD_FAILURE();
    } catch (const UploadError& error) {
        EXPECT_EQ(error.kind(), UploadError::Kind::fileWasModified);
    }
}

} // namespace
} // namespace quillborn
