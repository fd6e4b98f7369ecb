// Planning a Photos export from a validated manifest.

#include "persistence/photos_restore_planner.h"

#include <gmock/gmock.h>

#include <QTimeZone>

namespace quillborn {
namespace photos_restore_planner_test {

using Manifest = PhotosManifest;
using ::testing::ElementsAre;

// The offset in the text is honoured before the conversion, so "-05:00" moves the instant five
// hours ahead on the UTC clock.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// An asset with one resource per file name ("" for none, using the server name).
Manifest::Asset asset(const QString& k, QStringList filenames = {"IMG_0001.JPG"},
                      std::optional<QDateTime> created = std::nullopt) {
    // Everything but the key, the date and the resources is a fixed filler value.
    Manifest::Asset a{.k = k,
                      .mt = "image",
                      .sub = 0,
                      .cd = created,
                      .md = std::nullopt,
                      .w = 1,
                      .h = 1,
                      .dur = 0,
                      .fav = false,
                      .hid = false,
                      .fn = std::nullopt,
                      .res = {}};
    for (const QString& name : filenames) {
        // The server name is always the key plus ".jpg", whatever the file name says, so a test
        // can tell which of the two a path was built from.
        a.res.append(Manifest::Resource{.role = "original",
                                        .sp = "/.quillborn-photos/" + k + ".jpg",
                                        .h = std::nullopt,
                                        .fn = name.isEmpty() ? std::nullopt : std::optional(name),
                                        .uti = std::nullopt,
                                        .sz = 1});
    }
    return a;
}

// A parent id need not belong to any album in the plan; the tests use that for orphans.
Manifest::Album album(const QString& id, const QString& title, QStringList members = {},
                      std::optional<QString> parent = std::nullopt) {
    return Manifest::Album{.id = id, .p = std::move(parent), .title = title, .kind = "userAlbum", .members = members};
}

PhotosRestorePlan plan(QList<Manifest::Asset> assets, QList<Manifest::Album> albums = {}) {
    return PhotosRestorePlanner::plan(Manifest::Validated{.assets = assets, .albums = albums, .warnings = {}});
}

QStringList paths(const PhotosRestorePlan& p) {
    QStringList result;
    for (const PhotosRestoreJob& job : p.jobs) {
        result << job.exportRelativePath;
    }
    return result;
}

TEST(PhotosRestorePlanner, AnEmptyManifestPlansNothing) {
    EXPECT_EQ(plan({}), PhotosRestorePlan{});
}

// The assets are given as b, a, c and come out by key. Asset c falls on 1 January 2024 in UTC,
// hence its 2024 folder.
TEST(PhotosRestorePlanner, AssetsInNoAlbumGoUnderAllPhotosByUtcMonth) {
    const PhotosRestorePlan p = plan({asset("b", {"b.jpg"}), asset("a", {"a.jpg"}, utc("2023-05-14T10:00:00Z")),
                                      asset("c", {"c.jpg"}, utc("2023-12-31T23:30:00-05:00"))});
    EXPECT_THAT(paths(p), ElementsAre("All Photos/2023/2023-05/a.jpg", "All Photos/Odaterat/b.jpg",
                                      "All Photos/2024/2024-01/c.jpg"));
    // "All Photos/Odaterat" leads because it has two components and the month folders have three.
    EXPECT_THAT(p.directories,
                ElementsAre("All Photos/Odaterat", "All Photos/2023/2023-05", "All Photos/2024/2024-01"));
    EXPECT_EQ(p.jobs[0].sourceFilename, "a.jpg");
}

// Albums are placed by id. Album 0 takes "Trip/Day 1" through its parent 1, then 1 takes "Trip"
// and 2 takes "Trip (2)". Album 3 lies under 2, but its path is built from plain titles, so it
// meets "Trip/Day 1" and becomes "Trip/Day 1 (2)". Album 4 names an unknown parent and lands at
// the top level.
TEST(PhotosRestorePlanner, AlbumsOfTheSameTitleAreNumberedAndSubAlbumsNestUnderTheirOwnTitles) {
    const PhotosRestorePlan p =
        plan({asset("x"), asset("y")},
             {album("2", "Trip", {"y"}), album("1", "Trip", {"x"}), album("3", "Day 1", {}, QString("2")),
              album("0", "Day 1", {}, QString("1")), album("4", "Orphan", {}, QString("missing"))});
    EXPECT_THAT(p.directories, ElementsAre("Orphan", "Trip", "Trip (2)", "Trip/Day 1", "Trip/Day 1 (2)"));
    // Both assets keep IMG_0001.JPG, since file names need to be unique only within one folder.
    EXPECT_THAT(paths(p), ElementsAre("Trip/IMG_0001.JPG", "Trip (2)/IMG_0001.JPG"));
    EXPECT_TRUE(p.warnings.isEmpty());
}

TEST(PhotosRestorePlanner, AnAssetInTwoAlbumsIsExportedIntoBothAndNotUnderAllPhotos) {
    const PhotosRestorePlan p = plan({asset("x")}, {album("a", "A", {"x"}), album("b", "B", {"x"})});
    EXPECT_THAT(paths(p), ElementsAre("A/IMG_0001.JPG", "B/IMG_0001.JPG"));
    // Two jobs, one server file: the copies differ only in where they are exported.
    EXPECT_EQ(p.jobs[0].sourceFilename, p.jobs[1].sourceFilename);
}

// The second IMG_0001.JPG takes "IMG_0001 (2).JPG", so the resource that really bears that name
// has to move on to "IMG_0001 (2) (2).JPG". The empty name falls back to the server name k1.jpg.
TEST(PhotosRestorePlanner, NamesAreMadeSafeAndUniqueWithinTheirFolder) {
    const PhotosRestorePlan p =
        plan({asset("k1",
                    {"IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001 (2).JPG", "notes", "notes", "", "a:b/c\x01.jpg", ".."})},
             {album("1", "A/B: C", {"k1"}), album("2", ".."), album("3", "   "), album("4", ""), album("i/d", "")});
    EXPECT_THAT(paths(p),
                ElementsAre("A_B_ C/IMG_0001.JPG", "A_B_ C/IMG_0001 (2).JPG", "A_B_ C/IMG_0001 (2) (2).JPG",
                            "A_B_ C/notes", "A_B_ C/notes (2)", "A_B_ C/k1.jpg", "A_B_ C/a_b_c_.jpg", "A_B_ C/_"));
    // Titles ".." and three blanks both become "_", so the later one is numbered. An empty title
    // is replaced by the album id, which is sanitized as well: "i/d" gives "i_d". A blank title is
    // not empty and does not use the id.
    EXPECT_THAT(p.directories, ElementsAre("4", "A_B_ C", "_", "_ (2)", "i_d"));
}

TEST(PhotosRestorePlanner, ComponentsLoseSeparatorsControlsAndOuterBlanks) {
    // "..." passes unchanged because only the exact names "." and ".." are refused. The literal
    // with \x7f is split because a following "b" would otherwise be read as part of the hex
    // escape.
    const struct {
        const char* title;
        const char* component;
    } cases[] = {{"..", "_"},
                 {".", "_"},
                 {"  ", "_"},
                 {"", "_"},
                 {"A/B: C", "A_B_ C"},
                 {"  Trip ", "Trip"},
                 {"\tTrip", "_Trip"},
                 {"a\x7f"
                  "b",
                  "a_b"},
                 {"...", "..."}};
    for (const auto& c : cases) {
        EXPECT_EQ(PhotosRestorePlanner::sanitizeComponent(QString::fromUtf8(c.title)), c.component) << c.title;
    }
}

// Albums a and b are each other's parent, and c hangs below a, so none of the three walks reaches
// a top. Asset x is a member of two dropped albums, which do not count as holding it, so it is
// exported once under its month.
TEST(PhotosRestorePlanner, AlbumsInACycleAreDroppedAndTheirAssetsGoToAllPhotos) {
    const PhotosRestorePlan p = plan({asset("x", {"x.jpg"}, utc("2023-05-14T10:00:00Z"))},
                                     {album("a", "A", {"x"}, QString("b")), album("b", "B", {"x"}, QString("a")),
                                      album("c", "Below", {}, QString("a"))});
    EXPECT_THAT(p.warnings, ElementsAre("dropped album a (cycle or unresolved parent)",
                                        "dropped album b (cycle or unresolved parent)",
                                        "dropped album c (cycle or unresolved parent)"));
    EXPECT_THAT(paths(p), ElementsAre("All Photos/2023/2023-05/x.jpg"));
    // Dropped albums leave no folder behind.
    EXPECT_THAT(p.directories, ElementsAre("All Photos/2023/2023-05"));
}

}  // namespace photos_restore_planner_test
}  // namespace quillborn
