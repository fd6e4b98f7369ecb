// The photo folder read as a library: pairing, hidden files, albums, dates,
// authorization and chunked, cancellable reads.

#include "platform/folder_photo_library.h"

#include "core/testing/async_test.h"
#include "platform/photo_exif.h"

#include <exiv2/exiv2.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace quillborn::platform {
namespace {

using ::testing::ElementsAre;

// Builds a small photo folder for each test: a still with its video, a lone video, dot names,
// nested folders, a text file and a link. Only IMG_1.jpg is a real image; the others hold a few
// bytes, which is enough because files are recognised by their extension.
class FolderPhotoLibraryTest : public ::testing::Test {
protected:
    FolderPhotoLibraryTest() {
        options.root = dir.filePath(QStringLiteral("Pictures"));
        options.authorizationFile = dir.filePath(QStringLiteral("config/photos-authorization"));
        // Small enough that the 11 bytes of IMG_1.mov need several reads.
        options.chunkSize = 4;
        PhotoAuthorizationFile(options.authorizationFile).write(PhotoAuthorizationStatus::authorized);
        // The old EXIF date puts this still before the other files, which are dated by their
        // modification time, that is, by the test run.
        writeImage(QStringLiteral("IMG_1.jpg"), QStringLiteral("2020:01:02 03:04:05"), QStringLiteral("+02:00"));
        write(QStringLiteral("IMG_1.mov"), "video bytes");
        write(QStringLiteral("clip.mp4"), "clip");
        write(QStringLiteral(".hidden.jpg"), "h");
        write(QStringLiteral(".dotdir/c.jpg"), "c");
        write(QStringLiteral("Trips/b.png"), "b");
        write(QStringLiteral("Trips/2024/a.jpg"), "a");
        write(QStringLiteral("notes.txt"), "not a photo");
        // The scan must leave this link out, and a read of it must be refused, although its target
        // is a valid video.
        QFile::link(options.root + QStringLiteral("/clip.mp4"), options.root + QStringLiteral("/link.mp4"));
    }

    // Creates the parent folders too. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void write(const QString& relative, const QByteArray& bytes) {
        const QString path = options.root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeImage(const QString& relative, const QString& date, const QString& offset) {
        const QString path = options.root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        // Width and height differ so that a mix-up of the two would show.
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path, "JPG"));
        // The tags are added after saving, since QImage writes the file anew and the EXIF data has
        // to go into the finished JPEG.
        auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        file->readMetadata();
        file->exifData()["Exif.Photo.DateTimeOriginal"] = date.toStdString();
        file->exifData()["Exif.Photo.OffsetTimeOriginal"] = offset.toStdString();
        file->writeMetadata();
    }

    // Sorted by name, so the comparisons do not depend on file dates. Upper case comes before
    // lower case, which puts clip.mp4 last.
    QStringList identifiers(const QList<EnumeratedAsset>& assets) {
        QStringList ids;
        for (const EnumeratedAsset& asset : assets) {
            ids.append(asset.localIdentifier);
        }
        ids.sort();
        return ids;
    }

    // Members are destroyed in reverse order: the pool waits for its threads first, and only then
    // is the folder they may be reading removed.
    QTemporaryDir dir;
    FolderPhotoLibraryOptions options;
    QThreadPool workers;
};

TEST_F(FolderPhotoLibraryTest, FilesBecomeAssetsWithPairedVideosAndHiddenDotFiles) {
    FolderPhotoLibrary library(options, workers);

    const QList<EnumeratedAsset> visible = runAsync(library.enumerateAssets(false, CancellationToken::none()));
    EXPECT_EQ(identifiers(visible), QStringList({"IMG_1.jpg", "Trips/2024/a.jpg", "Trips/b.png", "clip.mp4"}));
    const EnumeratedAsset& still = visible.first();  // the oldest: its EXIF date is 2020
    EXPECT_EQ(still.localIdentifier, QStringLiteral("IMG_1.jpg"));
    // 03:04:05 at +02:00 is 01:04:05 in UTC.
    EXPECT_EQ(still.creationDate, QDateTime(QDate(2020, 1, 2), QTime(1, 4, 5), Qt::UTC));
    EXPECT_EQ(still.pixelWidth, 8);
    EXPECT_EQ(still.pixelHeight, 6);
    EXPECT_EQ(still.mediaType, PhotoMediaType::image);
    ASSERT_EQ(still.resources.size(), 2);
    // The video is listed by its bare file name and does not appear as an asset of its own; the
    // link and notes.txt are missing altogether.
    EXPECT_EQ(still.resources[1], (EnumeratedResource{PhotoResourceRole::pairedVideo, QStringLiteral("IMG_1.mov"),
                                                      QStringLiteral("com.apple.quicktime-movie"), 0}));
    EXPECT_EQ(still.primaryResource()->role, PhotoResourceRole::original);

    const QList<EnumeratedAsset> all = runAsync(library.enumerateAssets(true, CancellationToken::none()));
    EXPECT_EQ(identifiers(all), QStringList({".dotdir/c.jpg", ".hidden.jpg", "IMG_1.jpg", "Trips/2024/a.jpg",
                                             "Trips/b.png", "clip.mp4"}));
    for (const EnumeratedAsset& asset : all) {
        // c.jpg has no dot in its own name and is hidden because of .dotdir; .hidden.jpg is hidden
        // by its own name.
        EXPECT_EQ(asset.isHidden, asset.localIdentifier.startsWith(QLatin1Char('.')))
            << asset.localIdentifier.toStdString();
    }
}

TEST_F(FolderPhotoLibraryTest, SubfoldersBecomeAlbumsAndFoldersDepthFirst) {
    FolderPhotoLibrary library(options, workers);

    const QList<EnumeratedAlbum> albums = runAsync(library.enumerateAlbums(CancellationToken::none()));

    // Trips holds both a photo and a subfolder, so it gives a folder and, inside it, an album of
    // the same title. 2024 has no subfolder and gives only an album. The photos lying directly in
    // the root belong to no album.
    ASSERT_EQ(albums.size(), 3);
    EXPECT_EQ(albums[0], (EnumeratedAlbum{"folder:Trips", std::nullopt, "Trips", PhotoAlbumKind::folder, {}}));
    EXPECT_EQ(albums[1],
              (EnumeratedAlbum{
                  "album:Trips", QStringLiteral("folder:Trips"), "Trips", PhotoAlbumKind::userAlbum, {"Trips/b.png"}}));
    EXPECT_EQ(albums[2], (EnumeratedAlbum{"album:Trips/2024",
                                          QStringLiteral("folder:Trips"),
                                          "2024",
                                          PhotoAlbumKind::userAlbum,
                                          {"Trips/2024/a.jpg"}}));
}

// A missing file means not determined, a trailing newline is accepted, and a wrong capital or an
// unknown word counts as denied.
TEST_F(FolderPhotoLibraryTest, TheStatusFileDecidesWhetherTheLibraryMayBeRead) {
    const PhotoAuthorizationFile file(options.authorizationFile);
    const struct {
        std::optional<QByteArray> content;
        PhotoAuthorizationStatus status;
    } cases[] = {
        {std::nullopt, PhotoAuthorizationStatus::notDetermined},
        {QByteArray("limited\n"), PhotoAuthorizationStatus::limited},
        {QByteArray("restricted"), PhotoAuthorizationStatus::restricted},
        {QByteArray("Authorized"), PhotoAuthorizationStatus::denied},
        {QByteArray("granted"), PhotoAuthorizationStatus::denied},
    };
    FolderPhotoLibrary library(options, workers);
    for (const auto& c : cases) {
        // Removed first so that the case without content really meets a missing file.
        QFile::remove(options.authorizationFile);
        if (c.content) {
            QFile out(options.authorizationFile);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(*c.content);
        }
        EXPECT_EQ(library.authorizationStatus(), c.status);
    }
    // The last case left "granted" in the file, which reads as denied, so the enumeration has to
    // fail with that status.
    try {
        runAsync(library.enumerateAssets(false, CancellationToken::none()));
        ADD_FAILURE() << "enumerated without authorization";
    } catch (const PhotoLibraryError& error) {
        EXPECT_EQ(error, PhotoLibraryError::notAuthorized(PhotoAuthorizationStatus::denied));
    }
}

TEST_F(FolderPhotoLibraryTest, ReadsDeliverChunksAndRefuseWhatIsNoResourceOfTheLibrary) {
    FolderPhotoLibrary library(options, workers);
    QByteArray received;
    int chunks = 0;
    const PhotoChunkSink sink = [&](QByteArrayView bytes) {
        received.append(bytes);
        ++chunks;
    };
    // The video is asked for by the still's identifier; its own file name never appears in the
    // call.
    runAsync(library.readResource("IMG_1.jpg", PhotoResourceRole::pairedVideo, false, sink, CancellationToken::none()));
    EXPECT_EQ(received, QByteArray("video bytes"));
    // Eleven bytes in chunks of four: 4 + 4 + 3.
    EXPECT_EQ(chunks, 3);

    const struct {
        QString id;
        PhotoResourceRole role;
        // In order: a path leading out of the root, a missing file, a link, a video asked for an
        // original, and a still without a partner.
        PhotoLibraryError expected;
    } refusals[] = {
        {"../outside.jpg", PhotoResourceRole::original, PhotoLibraryError::assetNotFound("../outside.jpg")},
        {"gone.jpg", PhotoResourceRole::original, PhotoLibraryError::assetNotFound("gone.jpg")},
        {"link.mp4", PhotoResourceRole::video, PhotoLibraryError::assetNotFound("link.mp4")},
        {"clip.mp4", PhotoResourceRole::original,
         PhotoLibraryError::resourceNotFound("clip.mp4", PhotoResourceRole::original)},
        {"Trips/b.png", PhotoResourceRole::pairedVideo,
         PhotoLibraryError::resourceNotFound("Trips/b.png", PhotoResourceRole::pairedVideo)},
    };
    for (const auto& r : refusals) {
        try {
            runAsync(library.readResource(r.id, r.role, false, sink, CancellationToken::none()));
            ADD_FAILURE() << "read " << r.id.toStdString();
        } catch (const PhotoLibraryError& error) {
            EXPECT_EQ(error, r.expected) << error.what();
        }
    }
}

TEST_F(FolderPhotoLibraryTest, ACancelledReadStopsAtTheNextChunkAndDeliversNothingAfterwards) {
    FolderPhotoLibrary library(options, workers);
    CancellationSource source;
    std::atomic<int> chunks = 0;
    std::atomic<bool> returned = false;
    std::atomic<bool> lateChunk = false;
    const PhotoChunkSink sink = [&](QByteArrayView) {
        // Once set it stays set, so one chunk after the return is enough to fail the test.
        lateChunk = lateChunk || returned;
        if (++chunks == 1) {
            // The sink runs on a worker and blocks here until the main thread has cancelled. The
            // stop flag is therefore set before the next read; with a plain queued call more
            // chunks could slip through. On the main thread itself this call would deadlock.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&source] { source.cancel(); }, Qt::BlockingQueuedConnection);
        }
    };
    EXPECT_THROW(
        runAsync(library.readResource("IMG_1.jpg", PhotoResourceRole::pairedVideo, false, sink, source.token())),
        CancelledError);
    returned = true;
    // Any worker still running must finish before the counters are judged, or a late chunk could
    // go unseen.
    workers.waitForDone();
    // An uncancelled read would have delivered three.
    EXPECT_EQ(chunks, 1);
    EXPECT_FALSE(lateChunk);
}

TEST(PhotoExifDates, OffsetsAreHonouredAndMalformedDatesGiveNothing) {
    // An offset of -03:30 is behind UTC, so the time moves forward: 10:20:30 becomes 13:50:30.
    EXPECT_EQ(parseExifDate("2024:05:01 10:20:30", "-03:30"), QDateTime(QDate(2024, 5, 1), QTime(13, 50, 30), Qt::UTC));
    // EXIF writes an unknown date as blanks between the colons; the next case has a thirteenth
    // month.
    EXPECT_EQ(parseExifDate("    :  :     :  :  "), std::nullopt);
    EXPECT_EQ(parseExifDate("2024:13:01 10:20:30"), std::nullopt);
}

}  // namespace
}  // namespace quillborn::platform
