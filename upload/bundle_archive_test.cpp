/*
 * Exercises bundle archiving with the real zip and unzip programs and with small shell scripts put
 * in zip's place, so that exit codes, signals and slow runs can be produced at will. A test builds
 * a folder in a temporary directory, starts the task through zipBundle and drives it with
 * runAsync; archiveFailure turns an expected error into a value whose text can be compared. The
 * tests share the private cache directory and check that it ends up empty, so a work folder left
 * there by something else makes them fail.
 */
#include "core/testing/async_test.h"
#include "files/local_file_error.h"
#include "files/private_cache.h"
#include "upload/bundle_archiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace quillborn {
namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The script receives the archiver's arguments -y -r -X -q archive name, so $5 inside it is the
// archive path. The owner's execute permission is needed because the archiver refuses a program
// that is not executable.
QString fakeZip(const QTemporaryDir& dir, const QByteArray& script) {
    const QString path = dir.filePath(QStringLiteral("fake-zip"));
    writeFile(path, "#!/bin/sh\n" + script + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Hidden entries count too, so a leftover dot file is not missed.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// An exception of another type passes through and fails the calling test.
LocalFileError archiveFailure(QCoro::Task<QString> task) {
    try {
        runAsync(std::move(task));
    } catch (const LocalFileError& error) {
        return error;
    }
    ADD_FAILURE() << "no LocalFileError";
    return LocalFileError::failed({}, {});
}

// Not a coroutine itself: createBundleArchive takes its arguments by value, so these references
// need to live only for this call, even when the task finishes later.
QCoro::Task<QString> zipBundle(const QString& bundle, const CancellationToken& cancel,
                               const BundleArchiveOptions& options) {
    return BundleArchiver::createBundleArchive(bundle, cancel, options);
}

TEST(BundleArchive, zipsTheFolderUnderItsNameAndUnpacksToIt) {
    // The second name checks that a leading dash reaches zip as a file name and not as an option.
    for (const QString& name : {QStringLiteral("Tool.app"), QStringLiteral("-dash.app")}) {
        QTemporaryDir source, unpacked;
        writeFile(source.filePath(name + "/Contents/Info.plist"), "<plist/>");
        writeFile(source.filePath(name + "/Contents/MacOS/tool"), QByteArray(5000, 'x'));
        // The target is relative, so the unpacked link must resolve inside the unpacked folder, as
        // the symLinkTarget check below expects.
        QFile::link("Info.plist", source.filePath(name + "/Contents/link"));

        const QString archive = runAsync(zipBundle(source.filePath(name), CancellationToken::none(), {}));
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

TEST(BundleArchive, failuresRemoveThePartialArchive) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Tool.app");
    const QString bundle = dir.filePath("Tool.app");

    // The touch leaves a partial archive behind, so the empty cache at the end proves a removal.
    BundleArchiveOptions exits18{fakeZip(dir, "touch \"$5\"; exit 18"), {}};
    const LocalFileError failed = archiveFailure(zipBundle(bundle, CancellationToken::none(), exits18));
    EXPECT_EQ(failed.description(), "zip exited with status 18 for bundle " + bundle);

    BundleArchiveOptions missing{dir.filePath("no-such-zip"), {}};
    const LocalFileError notRun = archiveFailure(zipBundle(bundle, CancellationToken::none(), missing));
    EXPECT_TRUE(
        notRun.description().startsWith("Failed to run " + missing.zipProgram + " for bundle " + bundle + ": "));

    // A signal we did not send is a failure naming it, never a cancellation.
    BundleArchiveOptions killed{fakeZip(dir, "touch \"$5\"; kill -KILL $$"), {}};
    const LocalFileError signalled = archiveFailure(zipBundle(bundle, CancellationToken::none(), killed));
    EXPECT_EQ(signalled.description(), "zip was ended by signal 9 (SIGKILL) for bundle " + bundle);

    EXPECT_TRUE(entriesOf(PrivateCache::directory()).isEmpty());
}

TEST(BundleArchive, cancellationBeforeOrDuringZip) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Tool.app");
    const QString marker = dir.filePath("started");
    // The exec replaces the shell with sleep, so SIGTERM ends the sleeping process itself and not
    // just a shell waiting for it.
    BundleArchiveOptions slow{fakeZip(dir, "touch \"$5\" \"" + marker.toUtf8() + "\"; exec sleep 30"), {}};

    CancellationSource early;
    early.cancel();
    EXPECT_THROW(runAsync(zipBundle(dir.filePath("Tool.app"), early.token(), slow)), CancelledError);
    EXPECT_FALSE(QFile::exists(marker));

    CancellationSource during;
    auto task = zipBundle(dir.filePath("Tool.app"), during.token(), slow);
    QElapsedTimer watchdog;
    watchdog.start();
    // The task waits for process signals, so events must be handled here. The marker shows that
    // the script is running, and ten seconds bound the wait.
    while (!QFile::exists(marker) && watchdog.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(QFile::exists(marker));
    during.cancel();
    EXPECT_THROW(runAsync(std::move(task)), CancelledError);
    EXPECT_TRUE(entriesOf(PrivateCache::directory()).isEmpty());
}

}  // namespace
}  // namespace quillborn
