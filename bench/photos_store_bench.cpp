// The Photos store on a library of 100 000 assets, each next to its floor:
//   - storing a first pass (a resource and an asset row per asset) against the
//     same rows written with plain prepared sqlite3 statements, in one
//     transaction and with a commit per store operation;
//   - the unchanged pass's reuse tests against the same statement run 100 000
//     times in one read transaction, and with a transaction each;
//   - building, hashing and encoding the manifest against reading the same rows
//     with plain statements and encoding them with QJsonDocument;
//   - parsing and validating the manifest against QJsonDocument::fromJson of
//     the same bytes, with the growth of the peak resident set of each.
// Run: taskset -c 0-3 build-rel/bench/photos_store_bench; figures go in bench/README.md.

#include "bench/bench_main.h"
#include "bench/process_memory.h"
#include "bench/raw_sqlite.h"
#include "core/clock.h"
#include "core/wait_for_result.h"
#include "persistence/photos_manifest.h"
#include "persistence/state_db.h"
#include "persistence/stored_date.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace quillborn;

// Measures the Photos store and plain SQLite or Qt JSON code doing comparable work on the same
// generated library. library() makes identical assets on each call. The first-pass benchmarks
// write them to a new database in each iteration, while the reuse, build and parse benchmarks
// share the one database that stored() fills on first use. The floors reach the store's tables
// through RawDb, so their SQL depends on the schema StateDB creates. Item rates count assets, and
// several benchmarks compare their result with kAssetCount and report an error instead of a time
// when it differs.
constexpr int kAssetCount = 100000;
// 200 albums of 250 members give the manifest 50 000 membership rows.
constexpr int kAlbumCount = 200;
constexpr int kMembersPerAlbum = 250;
const QString kClient = QStringLiteral("BENCH-CLIENT");

// Gives 64 hex digits that depend only on the tag and the number: ("asset", 7) hashes "asset7".
// The same asset therefore has the same key in every list library() makes, while a different tag
// gives the same number another digest.
QString hex64(const char* tag, int i) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(tag) + QByteArray::number(i), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest);
}

// One asset: a photo with its original; every fifth a live photo with a
// paired video as well.
struct LibraryAsset {
    PhotoAsset asset;
    QList<PhotoResource> resources;
};

// Makes 100 000 assets with 120 000 resources, as every fifth asset has two. Nothing in it is
// random, so runs can be compared and separate calls agree.
QList<LibraryAsset> library() {
    // A fixed start, 2020-09-13 12:26:40 UTC. Assets are ten minutes apart and each is modified 30
    // s after its creation; the largest offset, about 60 million seconds, still fits an int.
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1600000000000, QTimeZone::utc());
    QList<LibraryAsset> assets;
    assets.reserve(kAssetCount);
    for (int i = 0; i < kAssetCount; ++i) {
        LibraryAsset a;
        const QString key = hex64("asset", i);
        // localIdentifier contains i and is thus unique, which the reuse tests need, as they look
        // assets up by it. The test i % 5 that sets mediaSubtypes here must stay the same as the
        // one that adds the paired video below.
        a.asset = PhotoAsset{.assetKey = key,
                             .clientId = kClient,
                             .localIdentifier = QStringLiteral("Pictures/2023/IMG_%1.HEIC").arg(i),
                             .mediaType = PhotoMediaType::image,
                             .mediaSubtypes = i % 5 == 0 ? 8 : 0,
                             .creationDate = base.addSecs(i * 600),
                             .modificationDate = base.addSecs(i * 600 + 30),
                             .pixelWidth = 4032,
                             .pixelHeight = 3024,
                             .durationSeconds = 0,
                             .isFavorite = i % 17 == 0,
                             .isHidden = false,
                             .originalFilename = QStringLiteral("IMG_%1.HEIC").arg(i)};
        // The tag goes into the hash, so an asset's two resources have different content hashes
        // and server paths. For i = 3 the original gets size 2000003 and server id
        // "srv-3-original". serverPath is set on every resource: without it the asset would not
        // count as fully uploaded in the reuse query, and the manifest floor would leave the
        // resource out.
        const auto resource = [&](PhotoResourceRole role, const char* tag, const QString& ext, const QString& uti) {
            const QString hash = hex64(tag, i);
            return PhotoResource{.clientId = kClient,
                                 .assetKey = key,
                                 .role = role,
                                 .contentHash = hash,
                                 .originalFilename = QStringLiteral("IMG_%1.").arg(i) + ext,
                                 .uniformTypeIdentifier = uti,
                                 .size = 2000000 + i,
                                 .serverPath = QStringLiteral("/.quillborn-photos/") + hash + u'.' + ext.toLower(),
                                 .serverId = QStringLiteral("srv-%1-").arg(i) + tag,
                                 .uploadedAt = base};
        };
        a.resources.append(resource(PhotoResourceRole::original, "original", "HEIC", "public.heic"));
        if (i % 5 == 0) {
            a.resources.append(resource(PhotoResourceRole::pairedVideo, "paired", "MOV", "com.apple.quicktime-movie"));
        }
        assets.append(std::move(a));
    }
    return assets;
}

// Stores an asset's resources before the asset itself and waits for each operation before the
// next, so a pass makes 220 000 store operations one after another. The task refers to `db` and
// `assets`, which must outlive it; the callers wait for it on the spot.
QCoro::Task<void> storePass(StateDB& db, const QList<LibraryAsset>& assets) {
    for (const LibraryAsset& a : assets) {
        for (const PhotoResource& r : a.resources) {
            co_await db.upsertPhotoResource(r);
        }
        co_await db.upsertPhotoAsset(a.asset);
    }
}

// Writes all album rows in one operation, then the members of each album in one more, 201 in
// total. `assets` must hold kAssetCount entries, as members are picked by index.
QCoro::Task<void> storeAlbums(StateDB& db, const QList<LibraryAsset>& assets) {
    QList<PhotoAlbum> albums;
    for (int a = 0; a < kAlbumCount; ++a) {
        albums.append(PhotoAlbum{.albumId = QStringLiteral("album-%1").arg(a),
                                 .clientId = kClient,
                                 .parentAlbumId = std::nullopt,
                                 .title = QStringLiteral("Album %1").arg(a),
                                 .kind = PhotoAlbum::Kind::userAlbum});
    }
    co_await db.upsertPhotoAlbums(albums);
    for (int a = 0; a < kAlbumCount; ++a) {
        QList<PhotoAlbumMember> members;
        for (int m = 0; m < kMembersPerAlbum; ++m) {
            // Album 2, member 3 takes asset 2 * 97 + 3 * 31 = 287. Within an album the assets are
            // distinct, 31 apart, but albums overlap: member 97 of album 0 and member 0 of album
            // 31 are both asset 3007. The largest index is 27 022, so with these sizes the
            // remainder never wraps.
            members.append(PhotoAlbumMember{.clientId = kClient,
                                            .albumId = albums[a].albumId,
                                            .assetKey = assets[(a * 97 + m * 31) % kAssetCount].asset.assetKey,
                                            .position = m});
        }
        const QString albumId = albums[a].albumId;
        co_await db.replaceAlbumMembers(kClient, albumId, members);
    }
}

// A state database at `path` on the wall clock, for a user living in /tmp.
std::shared_ptr<StateDB> openStateDB(const QString& path) {
    // Static, so that the clock outlives every database opened here, including the one stored()
    // keeps until exit.
    static SystemClock clock;
    return std::make_shared<StateDB>(
        path, StateDBOptions{.clock = clock, .homeFolder = [] { return QStringLiteral("/tmp"); }});
}

// A database holding the whole library, made once.
struct StoredLibrary {
    // The folder is declared before the database and so removed after it is released. `assets` is
    // filled before the constructor's body runs, which writes from it.
    QTemporaryDir folder;
    QList<LibraryAsset> assets = library();
    std::shared_ptr<StateDB> db;
    StoredLibrary() {
        db = openStateDB(folder.filePath("state.sqlite"));
        // The albums come second, once the assets their members name are in the database.
        waitForResult(storePass(*db, assets));
        waitForResult(storeAlbums(*db, assets));
    }
    QString path() const { return folder.filePath("state.sqlite"); }
};

// Built by the first caller and kept until exit. Callers fetch it before their timed loop, since
// filling the database inside one would swamp the figure. A run filtered to the first-pass
// benchmarks never builds it.
StoredLibrary& stored() {
    static StoredLibrary instance;
    return instance;
}

// Raw sqlite3 for the floors, with the store's own pragmas.
using bench::RawDb;
// The synchronous setting belongs to a connection, not to the file, so each raw connection has to
// set it for its commits to cost what the store's do.
constexpr const char* kStorePragmas = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL";

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, which is needed because
// `utf8` is gone when this returns, before the statement is stepped.
void bindText(sqlite3_stmt* s, int i, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Uses the store's own date format, so the floor writes the same text as StateDB; a missing date
// becomes NULL.
void bindDate(sqlite3_stmt* s, int i, const std::optional<QDateTime>& date) {
    if (date) {
        const std::string text = db::formatStoredDate(*date);
        sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(s, i);
    }
}

// For statements that return no rows; a row counts as a failure too. The reset keeps the old
// bindings, so callers bind every parameter again for the next row.
void stepAndReset(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) {
        throw std::runtime_error("step failed");
    }
    sqlite3_reset(s);
}

// ---- storing a first pass -------------------------------------------------------

void BM_FirstPass_StateDB(benchmark::State& state) {
    // Generated before the loop, so hashing the keys is not timed.
    const QList<LibraryAsset> assets = library();
    for (auto _ : state) {
        // Each iteration starts from an empty database. Opening it and removing the folder fall
        // inside the timed iteration, as they do in the floor.
        QTemporaryDir folder;
        const std::shared_ptr<StateDB> db = openStateDB(folder.filePath("state.sqlite"));
        waitForResult(storePass(*db, assets));
    }
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

// Writes the rows of storePass() in the same order. With commitPerOperation it commits after each
// resource and after each asset, 220 000 times, to match the store's operations; asset 0, with two
// resources, takes three commits. Otherwise one transaction holds everything.
void firstPassFloor(benchmark::State& state, bool commitPerOperation) {
    const QList<LibraryAsset> assets = library();
    for (auto _ : state) {
        QTemporaryDir folder;
        // Opened only to create the tables, which the statements below need in order to be
        // prepared; the database is released again before the raw connection opens.
        openStateDB(folder.filePath("state.sqlite"));
        RawDb raw(folder.filePath("state.sqlite"), kStorePragmas);
        raw.exec("BEGIN IMMEDIATE");
        // Plain inserts are enough here: the database is new and library() repeats no key, so
        // nothing has to be updated.
        sqlite3_stmt* resource = raw.prepare(
            "INSERT INTO photos_resources (clientId, assetKey, role, contentHash, originalFilename, "
            "uniformTypeIdentifier, size, serverPath, serverId, uploadedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite3_stmt* asset = raw.prepare(
            "INSERT INTO photos_assets (assetKey, clientId, localIdentifier, mediaType, mediaSubtypes, creationDate, "
            "modificationDate, pixelWidth, pixelHeight, durationSeconds, isFavorite, isHidden, originalFilename) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite3_stmt* localId = raw.prepare(
            "INSERT INTO photos_asset_localids (clientId, localIdentifier, assetKey, "
            "modificationDate) VALUES (?, ?, ?, ?)");
        // Begins a new transaction right after the commit, so the next insert always finds one
        // open, and so does the COMMIT after the loop.
        const auto commit = [&] {
            if (commitPerOperation) {
                raw.exec("COMMIT");
                raw.exec("BEGIN IMMEDIATE");
            }
        };
        for (const LibraryAsset& a : assets) {
            for (const PhotoResource& r : a.resources) {
                bindText(resource, 1, r.clientId);
                bindText(resource, 2, r.assetKey);
                bindText(resource, 3, rawValue(r.role));
                // The optional fields are dereferenced without a test, here and for the asset
                // below; this holds because library() sets all of them.
                bindText(resource, 4, *r.contentHash);
                bindText(resource, 5, *r.originalFilename);
                bindText(resource, 6, *r.uniformTypeIdentifier);
                sqlite3_bind_int64(resource, 7, r.size);
                bindText(resource, 8, *r.serverPath);
                bindText(resource, 9, *r.serverId);
                bindDate(resource, 10, r.uploadedAt);
                stepAndReset(resource);
                commit();
            }
            const PhotoAsset& x = a.asset;
            bindText(asset, 1, x.assetKey);
            bindText(asset, 2, x.clientId);
            bindText(asset, 3, *x.localIdentifier);
            bindText(asset, 4, rawValue(x.mediaType));
            sqlite3_bind_int64(asset, 5, x.mediaSubtypes);
            bindDate(asset, 6, x.creationDate);
            bindDate(asset, 7, x.modificationDate);
            sqlite3_bind_int64(asset, 8, x.pixelWidth);
            sqlite3_bind_int64(asset, 9, x.pixelHeight);
            sqlite3_bind_double(asset, 10, x.durationSeconds);
            sqlite3_bind_int64(asset, 11, x.isFavorite);
            sqlite3_bind_int64(asset, 12, x.isHidden);
            bindText(asset, 13, *x.originalFilename);
            stepAndReset(asset);
            // The local identifier row belongs to the asset's operation, so both inserts share one
            // commit. The reuse query starts from this table.
            bindText(localId, 1, x.clientId);
            bindText(localId, 2, *x.localIdentifier);
            bindText(localId, 3, x.assetKey);
            bindDate(localId, 4, x.modificationDate);
            stepAndReset(localId);
            commit();
        }
        // SQLite cannot fully close a connection that still has statements, so they go before
        // `raw` does at the end of the iteration.
        sqlite3_finalize(resource);
        sqlite3_finalize(asset);
        sqlite3_finalize(localId);
        raw.exec("COMMIT");
    }
    // Counts assets, not rows or commits, so the rates of all three first-pass benchmarks compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

void BM_FirstPass_Floor(benchmark::State& state) {
    firstPassFloor(state, false);
}
void BM_FirstPass_FloorCommitPerOperation(benchmark::State& state) {
    firstPassFloor(state, true);
}

// ---- the unchanged pass's reuse tests ------------------------------------------------

QCoro::Task<int> reuseAll(StateDB& db, const QList<LibraryAsset>& assets) {
    int reusable = 0;
    for (const LibraryAsset& a : assets) {
        const QString localId = *a.asset.localIdentifier;
        const std::optional<QDateTime> modified = a.asset.modificationDate;
        // Only whether a key comes back is counted. Each asset is asked for in a call of its own
        // and awaited before the next, which is the cost that the index variant below avoids.
        reusable += (co_await db.reusablePhotoAssetKey(kClient, localId, modified)) ? 1 : 0;
    }
    co_return reusable;
}

void BM_UnchangedPassReuse_StateDB(benchmark::State& state) {
    StoredLibrary& lib = stored();
    for (auto _ : state) {
        // Every asset was stored unchanged with all its resources uploaded, so a lower count means
        // the fast path was not what was timed; the run then reports an error.
        if (waitForResult(reuseAll(*lib.db, lib.assets)) != kAssetCount) {
            state.SkipWithError("an unchanged asset was not reusable");
        }
    }
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

// The same answers from one read of the whole client.
void BM_UnchangedPassReuse_StateDBIndex(benchmark::State& state) {
    StoredLibrary& lib = stored();
    for (auto _ : state) {
        // The index is read anew in each iteration, so its cost is part of the figure; the lookups
        // after it are plain calls without a wait.
        const PhotoReuseIndex index = waitForResult(lib.db->photoReuseIndex(kClient));
        int reusable = 0;
        for (const LibraryAsset& a : lib.assets) {
            reusable += index.reusableKey(*a.asset.localIdentifier, a.asset.modificationDate) ? 1 : 0;
        }
        if (reusable != kAssetCount) {
            state.SkipWithError("an unchanged asset was not reusable");
        }
    }
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

// Runs one prepared lookup per asset, either all within one read transaction or each in its own,
// which separates the cost of the query from that of the transactions around it.
void reuseFloor(benchmark::State& state, bool transactionPerOperation) {
    StoredLibrary& lib = stored();
    RawDb raw(lib.path(), kStorePragmas);
    // Prepared once, outside the timed loop. For one local identifier it returns the asset's key
    // and stored date with two counts: all its resources, and those that have a server path.
    sqlite3_stmt* s = raw.prepare(
        "SELECT a.assetKey AS k, a.modificationDate AS mod,\n"
        "       (SELECT COUNT(*) FROM photos_resources r\n"
        "          WHERE r.clientId = a.clientId AND r.assetKey = a.assetKey) AS total,\n"
        "       (SELECT COUNT(*) FROM photos_resources r\n"
        "          WHERE r.clientId = a.clientId AND r.assetKey = a.assetKey AND r.serverPath IS NOT NULL) AS "
        "uploaded\n"
        "FROM photos_asset_localids a\n"
        "WHERE a.clientId = ? AND a.localIdentifier = ?");
    for (auto _ : state) {
        int reusable = 0;
        if (!transactionPerOperation) {
            raw.exec("BEGIN");
        }
        for (const LibraryAsset& a : lib.assets) {
            if (transactionPerOperation) {
                raw.exec("BEGIN");
            }
            bindText(s, 1, kClient);
            bindText(s, 2, *a.asset.localIdentifier);
            if (sqlite3_step(s) == SQLITE_ROW) {
                const QString mod = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
                // An asset counts when all its resources are uploaded and a date is stored. Asset
                // 5 has an original and a paired video, both with server paths, so it compares 2
                // with 2. A NULL date reads as an empty string and does not count.
                reusable += sqlite3_column_int64(s, 2) == sqlite3_column_int64(s, 3) && !mod.isEmpty() ? 1 : 0;
            }
            // A statement that has been stepped takes no new bindings until it is reset; without
            // this the next lookup would not get its own identifier.
            sqlite3_reset(s);
            if (transactionPerOperation) {
                raw.exec("COMMIT");
            }
        }
        if (!transactionPerOperation) {
            raw.exec("COMMIT");
        }
        // Nothing else uses the count here, so this keeps the compiler from dropping the work
        // behind it.
        benchmark::DoNotOptimize(reusable);
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

void BM_UnchangedPassReuse_Floor(benchmark::State& state) {
    reuseFloor(state, false);
}
void BM_UnchangedPassReuse_FloorTransactionPerOperation(benchmark::State& state) {
    reuseFloor(state, true);
}

// ---- manifest build and encoding --------------------------------------------------------

void BM_ManifestBuildHashEncode(benchmark::State& state) {
    StoredLibrary& lib = stored();
    // Taken once, so every iteration builds the manifest with the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qsizetype bytes = 0;
    for (auto _ : state) {
        // Reading the rows, hashing and encoding are all inside the iteration; the MiB counter
        // shows the encoded size from the last one.
        const PhotosManifest manifest = waitForResult(PhotosManifest::build(lib.db, kClient, now));
        benchmark::DoNotOptimize(manifest.contentHash());
        bytes = manifest.serialized().size();
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

QString columnText(sqlite3_stmt* s, int i) {
    // Result columns count from 0, unlike bound parameters. The text is fetched before its length,
    // so that the length is that of the UTF-8 form. NULL gives a null string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, i)) : QString();
}

// The same rows read with plain statements in one transaction, put into a
// QJsonObject tree (sorted keys) and encoded compactly, then hashed.
void BM_ManifestBuildHashEncode_Floor(benchmark::State& state) {
    StoredLibrary& lib = stored();
    RawDb raw(lib.path(), kStorePragmas);
    qsizetype bytes = 0;
    for (auto _ : state) {
        // One read transaction spans all four queries, so resources, assets, members and albums
        // come from the same state of the database.
        raw.exec("BEGIN");
        QHash<QString, QJsonArray> resources;
        // SELECT * ties the column numbers below to the order of columns in the table: 1 is
        // assetKey, 2 role, 3 contentHash. A column inserted among them would shift every later
        // field. Unlike the reuse floor, the statements are prepared within the timed iteration.
        sqlite3_stmt* r = raw.prepare(
            "SELECT * FROM photos_resources WHERE clientId = ? AND serverPath IS NOT NULL "
            "ORDER BY assetKey, role");
        bindText(r, 1, kClient);
        while (sqlite3_step(r) == SQLITE_ROW) {
            // Groups the resources by asset key, creating the array at the first one. Rows arrive
            // sorted by role, so an asset's array is in that order as well.
            resources[columnText(r, 1)].append(QJsonObject{{"role", columnText(r, 2)},
                                                           {"h", columnText(r, 3)},
                                                           {"fn", columnText(r, 4)},
                                                           {"uti", columnText(r, 5)},
                                                           {"sz", sqlite3_column_int64(r, 6)},
                                                           {"sp", columnText(r, 7)}});
        }
        sqlite3_finalize(r);
        QJsonArray assets;
        sqlite3_stmt* a = raw.prepare("SELECT * FROM photos_assets WHERE clientId = ? ORDER BY assetKey");
        bindText(a, 1, kClient);
        while (sqlite3_step(a) == SQLITE_ROW) {
            const QString key = columnText(a, 0);
            // The resources were collected first, so one lookup by key completes the asset; an
            // asset without uploaded resources gets an empty array.
            assets.append(QJsonObject{{"k", key},
                                      {"mt", columnText(a, 3)},
                                      {"sub", sqlite3_column_int64(a, 4)},
                                      {"cd", columnText(a, 5)},
                                      {"md", columnText(a, 6)},
                                      {"w", sqlite3_column_int64(a, 7)},
                                      {"h", sqlite3_column_int64(a, 8)},
                                      {"dur", sqlite3_column_double(a, 9)},
                                      {"fav", sqlite3_column_int64(a, 10) != 0},
                                      {"hid", sqlite3_column_int64(a, 11) != 0},
                                      {"fn", columnText(a, 12)},
                                      {"res", resources.value(key)}});
        }
        sqlite3_finalize(a);
        // Members are grouped by album in order of position, so the arrays need no sorting of
        // their own.
        QHash<QString, QJsonArray> members;
        sqlite3_stmt* m = raw.prepare(
            "SELECT albumId, assetKey FROM photos_album_members WHERE clientId = ? "
            "ORDER BY albumId, position");
        bindText(m, 1, kClient);
        while (sqlite3_step(m) == SQLITE_ROW) {
            members[columnText(m, 0)].append(columnText(m, 1));
        }
        sqlite3_finalize(m);
        QJsonArray albums;
        sqlite3_stmt* al = raw.prepare("SELECT * FROM photos_albums WHERE clientId = ? ORDER BY albumId");
        bindText(al, 1, kClient);
        while (sqlite3_step(al) == SQLITE_ROW) {
            const QString id = columnText(al, 0);
            albums.append(QJsonObject{
                {"id", id}, {"title", columnText(al, 3)}, {"kind", columnText(al, 4)}, {"members", members.value(id)}});
        }
        sqlite3_finalize(al);
        raw.exec("COMMIT");
        // The hash covers only albums, assets and version. clientId and updatedAt are added
        // afterwards, so it does not change with the time of writing, and each iteration encodes
        // the JSON twice.
        const QJsonObject payload{{"albums", albums}, {"assets", assets}, {"version", 1}};
        const QByteArray payloadBytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(QCryptographicHash::hash(payloadBytes, QCryptographicHash::Sha256));
        QJsonObject file = payload;
        file.insert("clientId", kClient);
        file.insert("updatedAt", "2026-01-01T00:00:00Z");
        bytes = QJsonDocument(file).toJson(QJsonDocument::Compact).size();
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

// ---- manifest parse and validation ---------------------------------------------------------

// Growth of the peak resident set over one iteration.
struct PeakMeter {
    bench::PeakMemory memory;
    long peak = 0;
    void start() { memory.start(); }
    // Keeps the largest growth among the iterations: 300, 512 and 400 KiB leave 512, reported as
    // 0.5 MiB. start() has to come before each stop(), as the growth is counted from there.
    void stop() { peak = std::max(peak, memory.grownKiB()); }
    void report(benchmark::State& state) const { state.counters["peak_MiB"] = double(peak) / 1024.0; }
};

const QByteArray& manifestBytes() {
    // Built once, on the first call, so the parser and its floor read the very same bytes. Both
    // fetch them before their loop, which keeps the build out of the time and the peak.
    static const QByteArray bytes = [] {
        StoredLibrary& lib = stored();
        return waitForResult(PhotosManifest::build(lib.db, kClient, QDateTime::currentDateTimeUtc())).serialized();
    }();
    return bytes;
}

void BM_ManifestParseValidate(benchmark::State& state) {
    const QByteArray& bytes = manifestBytes();
    PeakMeter meter;
    for (auto _ : state) {
        // Only the parse lies between start and stop. The result is still alive at stop, while the
        // check below and its destruction come after, though still inside the timed iteration.
        meter.start();
        const auto result = PhotosManifest::parseAndValidate(bytes, kClient);
        meter.stop();
        // The result is a variant, and anything but Validated means the manifest was refused. The
        // count is checked as well, so a manifest that lost assets cannot pass as a fast parse.
        const auto* validated = std::get_if<PhotosManifest::Validated>(&result);
        if (!validated || validated->assets.size() != kAssetCount) {
            state.SkipWithError("the manifest did not validate");
        }
    }
    meter.report(state);
    state.counters["MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

void BM_ManifestParse_Floor(benchmark::State& state) {
    const QByteArray& bytes = manifestBytes();
    PeakMeter meter;
    for (auto _ : state) {
        meter.start();
        // Parses into a generic document without checking any field, so the difference from the
        // benchmark above is the price of validation and of the typed result.
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        meter.stop();
        benchmark::DoNotOptimize(document);
    }
    meter.report(state);
    state.SetItemsProcessed(state.iterations() * kAssetCount);
}

// Iteration counts are fixed, so the library does not choose its own for runs this long.
// Benchmarks run in the order registered here: in a full run the first three never touch stored(),
// and BM_UnchangedPassReuse_StateDB is the one that fills it, before its timing starts.
BENCHMARK(BM_FirstPass_StateDB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstPass_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstPass_FloorCommitPerOperation)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnchangedPassReuse_StateDB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnchangedPassReuse_StateDBIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnchangedPassReuse_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnchangedPassReuse_FloorTransactionPerOperation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManifestBuildHashEncode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ManifestBuildHashEncode_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ManifestParseValidate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ManifestParse_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv);
}
