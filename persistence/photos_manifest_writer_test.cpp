// The manifest writer against a real state database: the bytes it uploads
// (a golden file), the generations it records, and when it uploads at all.

#include "persistence/photos_manifest_writer.h"

#include "core/testing/log_capture.h"
#include "persistence/testing/photos_rows.h"
#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

#include <QCryptographicHash>
#include <QFile>
#include <cmath>
#include <stdexcept>

namespace quillborn {
namespace photos_manifest_writer_test {

using namespace testing;
using R = PhotoResourceRole;

// Uses EXPECT because ASSERT needs a function that returns void. If the file cannot be opened, the
// result is empty and the caller's comparison fails as well. QUILLBORN_MODULE_SOURCE_DIR has to
// point at the folder that holds testdata.
QByteArray golden(const char* name) {
    QFile file(qEnvironmentVariable("QUILLBORN_MODULE_SOURCE_DIR") + QStringLiteral("/testdata/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Stands in for the server by keeping the name and bytes of each call in parallel lists.
class RecordingUploader : public PhotosManifestUploading {
public:
    QCoro::Task<void> uploadManifest(QString name, QByteArray data) override {
        // Recorded before the failure check, so a refused upload is counted too.
        names.append(name);
        uploads.append(data);
        if (failNext) {
            // Cleared before the throw, so one setting fails exactly one upload.
            failNext = false;
            throw std::runtime_error("upload refused");
        }
        co_return;
    }
    QStringList names;
    QList<QByteArray> uploads;
    bool failNext = false;
};

class PhotosManifestWriting : public StateDBFixture {
protected:
    using Outcome = PhotosManifestWriter::Outcome;

    // Two assets (one with every optional field, text that needs escaping and
    // resources stored out of role order; one with none), a not-yet-uploaded
    // resource, and a folder with an album.
    void storeLibrary() {
        // Both dates carry a fraction of a second, which the JSON form cannot hold; the round-trip
        // test depends on that.
        PhotoAsset full = photoAsset(photoKey("b1"), QString("L/1"), at("2024-05-01 08:30:00.999"));
        full.creationDate = at("2023-05-14 10:00:00.500");
        full.mediaSubtypes = 8;
        full.durationSeconds = 2.5;
        full.isFavorite = true;
        // The quotes, the non-ASCII letters and the slash exercise the string encoding.
        full.originalFilename = QStringLiteral("Semester \"på\" Öland/IMG_0001.HEIC");
        await(db->upsertPhotoAsset(full));
        for (R role : {R::pairedVideo, R::original, R::adjustmentBaseData}) {
            PhotoResource r = photoResource(full.assetKey, role, rawValue(role).left(4) + QString(60, u'f'), 1234);
            r.originalFilename = QStringLiteral("IMG_0001.HEIC");
            r.uniformTypeIdentifier = QStringLiteral("public.heic");
            await(db->upsertPhotoResource(r));
        }
        PhotoResource pending = photoResource(full.assetKey, R::video, "pending");
        pending.serverPath.reset();
        await(db->upsertPhotoResource(pending));

        // Stored after b1, yet the built manifest lists it first: the round-trip test finds b1 at
        // index 1.
        PhotoAsset bare = photoAsset(photoKey("a0"));
        bare.mediaType = PhotoMediaType::video;
        // Large enough that the shortest text uses an exponent, 1e+21.
        bare.durationSeconds = 1e21;
        await(db->upsertPhotoAsset(bare));
        PhotoResource noOptionals = photoResource(bare.assetKey, R::video, "x");
        noOptionals.contentHash.reset();
        await(db->upsertPhotoResource(noOptionals));

        PhotoAlbum folder = photoAlbum("F", "Resor");
        folder.kind = PhotoAlbum::Kind::folder;
        // The rows go in out of order: the album comes before the folder F that it names, and the
        // member numbered 2 before the one numbered 1.
        await(db->upsertPhotoAlbums({photoAlbum("A/2", "Trip", QString("F")), folder}));
        await(db->replaceAlbumMembers(kPhotosClient, "A/2",
                                      {photoMember("A/2", photoKey("b1"), 2), photoMember("A/2", photoKey("a0"), 1)}));
    }

    void SetUp() override {
        StateDBFixture::SetUp();
        // The writer keeps the db pointer it is given, so it is created once the base SetUp has
        // run; that is why the member is an optional.
        writer.emplace(db, uploaderShared, kPhotosClient);
    }
    QCoro::Task<Outcome> write(QDateTime at) { return writer->writeIfChanged(at); }

    // Has to be declared before `uploader`, since members are initialized in declaration order and
    // the reference below dereferences this pointer.
    std::shared_ptr<RecordingUploader> uploaderShared = std::make_shared<RecordingUploader>();
    RecordingUploader& uploader = *uploaderShared;
    std::optional<PhotosManifestWriter> writer;
    // The milliseconds show where precision is lost: updatedAt in the file ends at 14:07:09Z,
    // while createdAt in the database keeps .123.
    const QDateTime now = at("2026-03-05 14:07:09.123");
};

TEST_F(PhotosManifestWriting, GenerationOneIsTheGoldenFileAndHashesItsPayloadBytes) {
    storeLibrary();
    // Generation 1 with two assets, b1 and a0, and two albums, because the folder F counts as one.
    EXPECT_EQ(await(write(now)), Outcome::wrote(1, 2, 2));
    ASSERT_EQ(uploader.uploads.size(), 1);
    EXPECT_EQ(uploader.names, QStringList{".quillborn-photos-manifest.C1.json"});
    EXPECT_EQ(uploader.uploads[0], golden("photos_manifest_golden.json"));

    // The expected hash comes from Qt's SHA-256 over a stored file, not from contentHash, so a
    // change in the payload bytes cannot go unnoticed. Such a change would give existing clients a
    // new hash and one more upload.
    const QByteArray payload = golden("photos_manifest_payload_golden.json");
    const QString independent =
        QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    const auto latest = await(db->latestPhotoManifestGeneration(kPhotosClient));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->payloadHash, independent);
    EXPECT_EQ(latest->assetCount, 2);
    EXPECT_EQ(latest->albumCount, 2);
    EXPECT_EQ(latest->createdAt, now);

    // The payload is the file without clientId and updatedAt.
    QByteArray file = uploader.uploads[0];
    file.replace(",\"clientId\":\"C1\",\"updatedAt\":\"2026-03-05T14:07:09Z\"", "");
    EXPECT_EQ(file, payload);
}

// An hour later updatedAt differs, but it is not part of the hashed payload, so the second call
// stops before the upload.
TEST_F(PhotosManifestWriting, UnchangedTablesUploadNothingWhateverTheTime) {
    storeLibrary();
    await(write(now));
    LogCapture logs;
    EXPECT_EQ(await(write(now.addSecs(3600))), Outcome::unchanged());
    EXPECT_EQ(uploader.uploads.size(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_manifest_generations"), 1);
    EXPECT_TRUE(logs.contains("Photos manifest unchanged (hash "));

    // Reuses the key a0, so the row is replaced and the count stays at 2 while the content
    // changes. The time passed below is the one from the first write, which shows that the content
    // alone triggers generation 2.
    PhotoAsset changed = photoAsset(photoKey("a0"));
    changed.isHidden = true;
    await(db->upsertPhotoAsset(changed));
    EXPECT_EQ(await(write(now)), Outcome::wrote(2, 2, 2));
    EXPECT_TRUE(logs.containsLine("Photos manifest gen 2 uploaded — 2 assets, 2 albums"));
}

// With no recorded generation there is no hash to match, so even an empty manifest is uploaded.
TEST_F(PhotosManifestWriting, AnEmptyLibraryIsWrittenOnceAndEachClientCountsItsOwn) {
    EXPECT_EQ(await(write(now)), Outcome::wrote(1, 0, 0));
    EXPECT_EQ(uploader.uploads[0],
              "{\"albums\":[],\"assets\":[],\"clientId\":\"C1\",\"updatedAt\":\"2026-03-05T14:07:09Z\",\"version\":1}");
    // Shares the database and the uploader with the first writer but still starts at generation 1,
    // since the latest row is looked up by client id. The slash in the id appears unchanged in the
    // file name.
    PhotosManifestWriter other{db, uploaderShared, QStringLiteral("Other/Client")};
    EXPECT_EQ(await(other.writeIfChanged(now)), Outcome::wrote(1, 0, 0));
    EXPECT_EQ(uploader.names.last(), ".quillborn-photos-manifest.Other/Client.json");
}

// The retry gets generation 1, not 2, because the refused attempt left no row. Two uploads are
// expected since the recorder also keeps the refused one.
TEST_F(PhotosManifestWriting, AFailedUploadRecordsNothingAndTheNextCallUploadsAgain) {
    storeLibrary();
    uploader.failNext = true;
    EXPECT_THROW(await(write(now)), std::runtime_error);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos_manifest_generations"), 0);
    EXPECT_EQ(await(write(now)), Outcome::wrote(1, 2, 2));
    EXPECT_EQ(uploader.uploads.size(), 2);
}

TEST_F(PhotosManifestWriting, AFileOverTheReadersCapIsUploadedWithAWarning) {
    storeLibrary();
    // The cap is set at construction, so this needs its own writer. The stored library encodes to
    // far more than 100 bytes.
    PhotosManifestWriter small{db, uploaderShared, kPhotosClient, 100};
    LogCapture logs;
    EXPECT_EQ(await(small.writeIfChanged(now)).kind, Outcome::Kind::wrote);
    EXPECT_TRUE(logs.contains("bytes a restore reads"));
    EXPECT_EQ(uploader.uploads.size(), 1);
}

// Takes the uploaded bytes through the reader and the validation, then compares them with a second
// build from the same tables and time.
TEST_F(PhotosManifestWriting, TheWrittenFileValidatesBackToTheBuiltManifest) {
    storeLibrary();
    await(write(now));
    const auto result = PhotosManifest::parseAndValidate(uploader.uploads[0], kPhotosClient);
    // An ASSERT, because std::get below would throw if the result were an error.
    ASSERT_TRUE(std::holds_alternative<PhotosManifest::Validated>(result));
    const auto& validated = std::get<PhotosManifest::Validated>(result);
    const PhotosManifest built = await(PhotosManifest::build(db, kPhotosClient, now));
    EXPECT_EQ(validated.assets.size(), 2);
    // Albums hold no dates, so they have to match exactly, including the order of their members.
    EXPECT_EQ(validated.albums, built.albums);
    EXPECT_TRUE(validated.warnings.isEmpty());
    // Dates lose their fraction of a second on the way.
    PhotosManifest::Asset expected = built.assets[1];
    // Just the two dates are adjusted, from .500 and .999 to whole seconds. The .999 shows that
    // the fraction is cut off and not rounded up.
    expected.cd = at("2023-05-14 10:00:00.000");
    expected.md = at("2024-05-01 08:30:00.000");
    EXPECT_EQ(validated.assets[1], expected);
    EXPECT_EQ(validated.assets[0], built.assets[0]);
}

}  // namespace photos_manifest_writer_test
}  // namespace quillborn
