// The manifest's bytes and content hash, and reading them back: what the
// reader accepts, what refuses the whole document, and what validation drops.

#include "core/json.h"
#include "persistence/photos_manifest.h"

#include <gmock/gmock.h>

#include <QTimeZone>
#include <cmath>

namespace quillborn {
namespace photos_manifest_format_test {

using Manifest = PhotosManifest;
using Error = PhotosManifestValidationError;
using ::testing::ElementsAre;

QDateTime utc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// The smallest asset: every optional is unset, so a test changes just the field it is about.
Manifest::Asset asset(const QString& k, QList<Manifest::Resource> res = {}) {
    return Manifest::Asset{.k = k,
                           .mt = "image",
                           .sub = 0,
                           .cd = std::nullopt,
                           .md = std::nullopt,
                           .w = 1,
                           .h = 2,
                           .dur = 0,
                           .fav = false,
                           .hid = false,
                           .fn = std::nullopt,
                           .res = std::move(res)};
}

Manifest::Resource resource(const QString& sp) {
    return Manifest::Resource{
        .role = "original", .sp = sp, .h = std::nullopt, .fn = std::nullopt, .uti = std::nullopt, .sz = 1};
}

Manifest::Album album(const QString& id, QStringList members = {}) {
    return Manifest::Album{.id = id, .p = std::nullopt, .title = "T", .kind = "userAlbum", .members = members};
}

// 1714552200000 ms is 2024-05-01T08:30:00Z, the text the expected bytes contain.
Manifest manifest(QList<Manifest::Asset> assets, QList<Manifest::Album> albums = {}, const QString& client = "C1") {
    return Manifest{.version = 1,
                    .clientId = client,
                    .updatedAt = utc(1714552200000),
                    .assets = std::move(assets),
                    .albums = std::move(albums)};
}

// The expected client is fixed to "C1", so a manifest written for "C2" serves as the mismatch
// case.
Manifest::ValidationResult validate(const QByteArray& bytes, qint64 maxBytes = Manifest::defaultMaxBytes,
                                    qint64 maxAssets = Manifest::defaultMaxAssets) {
    return Manifest::parseAndValidate(bytes, "C1", maxBytes, maxAssets);
}

// For documents that should be accepted: a refusal is recorded as a test failure with its text,
// and an empty result is returned.
Manifest::Validated validated(const QByteArray& bytes) {
    const auto result = validate(bytes);
    if (const auto* error = std::get_if<Error>(&result)) {
        ADD_FAILURE() << error->description().toStdString();
        return {};
    }
    return std::get<Manifest::Validated>(result);
}

// nullopt means the document was accepted; warnings about dropped entries do not count as a
// refusal.
std::optional<Error> refusal(const QByteArray& bytes, qint64 maxBytes = Manifest::defaultMaxBytes,
                             qint64 maxAssets = Manifest::defaultMaxAssets) {
    const auto result = validate(bytes, maxBytes, maxAssets);
    if (const auto* error = std::get_if<Error>(&result)) {
        return *error;
    }
    return std::nullopt;
}

// A document with one asset whose asset object gets `assetTail` appended.
QByteArray oneAsset(const char* assetFields) {
    // The text goes in right after "w":1, so it has to bring its own leading comma. It may repeat
    // a key already present, such as "sub" or "dur"; the reading tests expect the later value to
    // win.
    return QByteArray(
               "{\"albums\":[],\"assets\":[{\"dur\":0,\"fav\":false,\"h\":1,\"hid\":false,\"k\":\"K\",\"mt\":\"image\","
               "\"res\":[],\"sub\":0,\"w\":1")
           + assetFields + "}],\"clientId\":\"C1\",\"updatedAt\":\"2024-05-01T08:30:00Z\",\"version\":1}";
}

TEST(PhotosManifestFormat, AnEmptyManifestIsFiveKeysInByteOrder) {
    EXPECT_EQ(manifest({}).serialized(),
              "{\"albums\":[],\"assets\":[],\"clientId\":\"C1\",\"updatedAt\":\"2024-05-01T08:30:00Z\",\"version\":1}");
    // The id is used unchanged, slash and dot included.
    EXPECT_EQ(Manifest::filename("Ab/C.d"), ".quillborn-photos-manifest.Ab/C.d.json");
}

TEST(PhotosManifestFormat, OptionalFieldsAreLeftOutAndNonFiniteDurationsAreStrings) {
    Manifest::Asset a = asset("k", {resource("/x")});
    a.dur = INFINITY;
    Manifest::Album top = album("id");
    // Holds an asset, a resource and an album together, so the checks below cover the optional
    // fields of all three.
    const QByteArray bytes = manifest({a}, {top}).serialized();
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_FALSE(bytes.contains("\"cd\"") || bytes.contains("\"md\"") || bytes.contains("\"fn\"")
                 || bytes.contains("\"uti\"") || bytes.contains("\"p\""));
    EXPECT_TRUE(bytes.contains("\"dur\":\"inf\""));
    // Compares the whole resource object because a search for "h" alone would also find the
    // asset's pixel height. It shows the missing hash, the key order and the escaped "/".
    EXPECT_TRUE(bytes.contains("{\"role\":\"original\",\"sp\":\"\\/x\",\"sz\":1}"));

    const struct {
        double dur;
        const char* text;
    } cases[] = {{-INFINITY, "\"-inf\""}, {NAN, "\"nan\""}, {0.1, "0.1"}, {3, "3"}, {-2.5, "-2.5"}, {1e-7, "1e-07"}};
    for (const auto& c : cases) {
        a.dur = c.dur;
        // The comma after the value pins its end, so "3" cannot match the start of "3.0". It is
        // there because "fav" follows "dur" in byte order.
        EXPECT_TRUE(manifest({a}).serialized().contains(QByteArray("\"dur\":") + c.text + ",")) << c.text;
    }
}

TEST(PhotosManifestFormat, TextsAreEscapedWithASolidusAndUnpairedSurrogatesRefused) {
    Manifest::Asset a = asset(QStringLiteral("a/b\"c\\d\n\x01\u00e5"));
    EXPECT_TRUE(manifest({a}).serialized().contains("\"k\":\"a\\/b\\\"c\\\\d\\n\\u0001\xc3\xa5\""));
    // Half of a surrogate pair has no UTF-8 form. Writing the file throws, whereas contentHash()
    // catches the error and falls back to the SHA-256 of no bytes.
    a.k = QString(QChar(0xD800));
    EXPECT_THROW(manifest({a}).serialized(), json::EncodeError);
    const QString emptyHash = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(manifest({a}).contentHash(), emptyHash);
}

TEST(PhotosManifestFormat, TheHashCoversVersionAssetsAndAlbumsOnly) {
    const Manifest base = manifest({asset("a"), asset("b")}, {album("x", {"a"})});
    Manifest other = base;
    // These two fields are in the file but not in the payload, so the same library gives the same
    // hash at any time and for either client.
    other.clientId = "C2";
    other.updatedAt = utc(0);
    EXPECT_EQ(other.contentHash(), base.contentHash());
    EXPECT_EQ(base.contentHash().size(), 64);

    // Each change is made to a fresh copy of `base` and must alter the hash by itself. The swap
    // shows that order counts too, which is why build() has to sort.
    const std::function<void(Manifest&)> changes[] = {
        [](Manifest& m) { m.assets[0].fav = true; },
        [](Manifest& m) { m.assets[0].cd = utc(0); },
        [](Manifest& m) { std::swap(m.assets[0], m.assets[1]); },
        [](Manifest& m) { m.albums[0].members.append("b"); },
        [](Manifest& m) { m.albums[0].title = "U"; },
        [](Manifest& m) { m.assets[1].res.append(resource("/r")); },
        [](Manifest& m) { m.version = 2; },
    };
    for (const auto& change : changes) {
        Manifest changed = base;
        change(changed);
        EXPECT_NE(changed.contentHash(), base.contentHash());
    }
}

TEST(PhotosManifestReading, OptionalKeysMayBeNullOrAbsentAndUnknownKeysAreIgnored) {
    const Manifest::Validated plain = validated(oneAsset(""));
    ASSERT_EQ(plain.assets.size(), 1);
    EXPECT_EQ(plain.assets[0].cd, std::nullopt);
    // Null optionals and an unknown key with nested content must give exactly the assets of the
    // plain document.
    EXPECT_EQ(validated(oneAsset(",\"cd\":null,\"fn\":null,\"extra\":{\"deep\":[1,{\"x\":null}]}")).assets,
              plain.assets);
    EXPECT_EQ(validated(oneAsset(",\"cd\":\"2023-05-14T10:00:00Z\"")).assets[0].cd, utc(1684058400000));
    // 12:00 at +02:00 is the same instant as 10:00Z in the check before, so an offset is converted
    // and not ignored.
    EXPECT_EQ(validated(oneAsset(",\"cd\":\"2023-05-14T12:00:00+02:00\"")).assets[0].cd, utc(1684058400000));
    // An integer may be written with a fraction or exponent if its value is whole: 1.0e1 is 10,
    // while 1.5 is refused in the next test.
    EXPECT_EQ(validated(oneAsset(",\"sub\":1.0e1")).assets[0].sub, 10);
    EXPECT_TRUE(std::isinf(validated(oneAsset(",\"dur\":\"inf\"")).assets[0].dur));
    // NaN is unequal to itself, so a comparison with == could not check this.
    EXPECT_TRUE(std::isnan(validated(oneAsset(",\"dur\":\"nan\"")).assets[0].dur));
    EXPECT_EQ(validated(oneAsset(",\"fn\":\"\\u00e5\\ud83d\\ude00\\/\"")).assets[0].fn, QStringLiteral("å😀/"));
}

TEST(PhotosManifestReading, ABrokenRuleAnywhereRefusesTheWholeDocument) {
    // The first group breaks the document itself: no object, text after the end, a missing or null
    // required key, a fraction in a date, a trailing comma, an album without members. The next
    // breaks one asset field, for example with 30 February, a lone surrogate, a raw tab, or
    // 9223372036854775808, one more than qint64 can hold. The last puts bad syntax under the
    // unknown key "x", showing that ignored values must still be well-formed JSON.
    const QByteArray cases[] = {
        "",
        "not json",
        "[]",
        "{\"albums\":[],\"assets\":[],\"clientId\":\"C1\",\"updatedAt\":\"2024-05-01T08:30:00Z\",\"version\":1} x",
        "{\"albums\":[],\"assets\":[],\"clientId\":\"C1\",\"updatedAt\":\"2024-05-01T08:30:00Z\"}",
        "{\"albums\":[],\"assets\":null,\"clientId\":\"C1\",\"updatedAt\":\"2024-05-01T08:30:00Z\",\"version\":1}",
        "{\"albums\":[],\"assets\":[],\"clientId\":\"C1\",\"updatedAt\":\"2024-05-01T08:30:00.5Z\",\"version\":1}",
        "{\"albums\":[],\"assets\":[],\"clientId\":\"C1\",\"updatedAt\":\"2024-05-01T08:30:00Z\",\"version\":1,}",
        "{\"albums\":[{\"id\":\"a\",\"kind\":\"k\",\"title\":\"t\"}],\"assets\":[],\"clientId\":\"C1\","
        "\"updatedAt\":\"2024-05-01T08:30:00Z\",\"version\":1}",
        oneAsset(",\"k\":null"),
        oneAsset(",\"res\":null"),
        oneAsset(",\"cd\":\"2023-05-14T10:00:00.250Z\""),
        oneAsset(",\"cd\":\"2023-02-30T10:00:00Z\""),
        oneAsset(",\"sub\":1.5"),
        oneAsset(",\"sub\":9223372036854775808"),
        oneAsset(",\"w\":\"1\""),
        oneAsset(",\"fav\":1"),
        oneAsset(",\"dur\":\"infinity\""),
        oneAsset(",\"dur\":01"),
        oneAsset(",\"res\":[{\"role\":\"original\",\"sz\":1}]"),
        oneAsset(",\"fn\":\"\\ud800\""),
        oneAsset(",\"fn\":\"\xff\""),
        oneAsset(",\"fn\":\"a\tb\""),
        oneAsset(",\"x\":[1,]"),
        oneAsset(",\"x\":-"),
        oneAsset(",\"x\":1."),
        oneAsset(",\"x\":tru"),
        oneAsset(",\"x\":'a'"),
        oneAsset(",\"x\":\"\\q\""),
        oneAsset(",\"x\" 1"),
    };
    for (const QByteArray& bytes : cases) {
        const std::optional<Error> error = refusal(bytes);
        // An assertion, not an expectation, because the next line dereferences the optional.
        ASSERT_TRUE(error) << bytes.toStdString();
        EXPECT_EQ(*error, Error::undecodable()) << bytes.toStdString();
    }
    EXPECT_EQ(Error::undecodable().description(), "manifest not decodable as JSON");
}

TEST(PhotosManifestReading, NestingBeyondTheLimitIsRefusedNotRecursedInto) {
    // A reader that called itself for each of 100000 levels could run out of stack. The key is
    // unknown and the brackets balance, so only the depth can cause the refusal.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_EQ(refusal(oneAsset((",\"x\":" + deep).constData())), Error::undecodable());
    // Twenty levels must still be read, so the limit has to lie above this and below the deep
    // case.
    const QByteArray shallow = QByteArray(20, '[') + QByteArray(20, ']');
    EXPECT_EQ(refusal(oneAsset((",\"x\":" + shallow).constData())), std::nullopt);
}

TEST(PhotosManifestValidation, RefusalsComeInOrderWithTheirTexts) {
    // "a" is listed twice on purpose: the document has three assets but only two distinct keys,
    // which the asset cap checks below rely on.
    const QByteArray ok = manifest({asset("a"), asset("a"), asset("b")}).serialized();
    // The byte cap is inclusive: a document of exactly that size passes and a cap one byte lower
    // refuses it.
    EXPECT_EQ(refusal(ok, ok.size()), std::nullopt);
    const Error tooLarge = *refusal(ok, ok.size() - 1);
    EXPECT_EQ(tooLarge, Error::tooLarge(ok.size(), ok.size() - 1));
    EXPECT_EQ(tooLarge.description(), QString("manifest too large (%1 > %2 bytes)").arg(ok.size()).arg(ok.size() - 1));

    // Breaks two rules at once, version 2 and client "C2". The version is the one reported, so it
    // is checked before the client.
    Manifest v2 = manifest({}, {}, "C2");
    v2.version = 2;
    EXPECT_EQ(*refusal(v2.serialized()), Error::unsupportedVersion(2));
    EXPECT_EQ(Error::unsupportedVersion(-2).description(), "unsupported manifest version -2");

    const Error mismatch = *refusal(manifest({}, {}, "C2").serialized());
    EXPECT_EQ(mismatch, Error::clientIdMismatch("C1", "C2"));
    EXPECT_EQ(mismatch.description(), "manifest clientId mismatch (expected C1, found C2)");

    // Counted before duplicates are dropped.
    EXPECT_EQ(*refusal(ok, Manifest::defaultMaxBytes, 2), Error::tooManyAssets(3, 2));
    EXPECT_EQ(Error::tooManyAssets(3, 2).description(), "manifest asset count 3 exceeds cap 2");
    // A count equal to the cap is accepted.
    EXPECT_EQ(refusal(ok, Manifest::defaultMaxBytes, 3), std::nullopt);
}

TEST(PhotosManifestValidation, TheByteCapLeavesRoomForTheAssetCap) {
    EXPECT_EQ(Manifest::defaultMaxAssets, 2000000);
    // 2000000 * 2048 is 4096000000 bytes, more than a signed 32-bit integer holds, so the caps
    // have to stay qint64.
    EXPECT_GE(Manifest::defaultMaxBytes, Manifest::defaultMaxAssets * 2048);
}

TEST(PhotosManifestValidation, EntriesWithoutIdentityOrWithUnsafePathsAreDroppedWithWarnings) {
    // Goes through bytes and back. The repeated "a" carries a different path so that the kept one
    // can be recognised, and album x names two keys, "zz" and "qq", that no asset has.
    const Manifest m = manifest(
        {asset(""), asset(""), asset("a", {resource("/.quillborn-photos/h.jpg"), resource("/.quillborn-photos/../x")}),
         asset("a", {resource("/y")}),
         asset("b", {resource("//"), resource(QString("/a") + QChar(0) + "b"), resource("/./x"), resource("name"),
                     resource("a/b"), resource("")})},
        {album("", {"a"}), album("x", {"a", "zz", "a", "qq"}), album("x"), album("y", {"b"})});
    const Manifest::Validated v = validated(m.serialized());
    ASSERT_EQ(v.assets.size(), 2);
    // The first "a" wins and keeps its good path; the one with ".." is dropped without losing the
    // asset, and "/y" of the second "a" is not merged in.
    EXPECT_EQ(v.assets[0].res, QList<Manifest::Resource>{resource("/.quillborn-photos/h.jpg")});
    // Of six paths, "//", the one with a NUL, "/./x" and the empty one go. "name" and "a/b" stay,
    // so a leading slash is not required.
    EXPECT_EQ(v.assets[1].res, (QList<Manifest::Resource>{resource("name"), resource("a/b")}));
    ASSERT_EQ(v.albums.size(), 2);
    // "zz" and "qq" are pruned, but "a" stays twice: repeated members are not removed.
    EXPECT_EQ(v.albums[0].members, (QStringList{"a", "a"}));
    // Warnings follow document order, assets before albums. Both empty keys are reported as empty
    // and not as duplicates, so that check comes first. Paths and members give one warning per
    // asset or album, with a count.
    EXPECT_THAT(v.warnings,
                ElementsAre("dropped asset with empty key", "dropped asset with empty key",
                            "dropped 1 unsafe resource path(s) in asset a", "dropped duplicate asset key (keep-first)",
                            "dropped 4 unsafe resource path(s) in asset b", "dropped album with empty id",
                            "pruned 2 dangling member(s) in album x", "dropped duplicate album id (keep-first)"));
}

}  // namespace photos_manifest_format_test
}  // namespace quillborn
