/*
 * Checks how a sidecar is assembled from selections and stored rows, how its entries are hashed,
 * and how entries turn back into rows. Small helpers make selections and rows under one fixed
 * client and time; a table of cases sends them through build and compares the resulting entries in
 * order. The hash tests put together by hand the bytes that go into SHA-256, so a change of sort
 * order, separator or encoding shows as a different digest. The tests share only constants, and
 * none needs another to have run.
 */
#include "core/testing/log_capture.h"
#include "persistence/state_records.h"
#include "persistence/translations_sidecar.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace quillborn {
namespace translations_sidecar_build_test {

using Entry = TranslationsSidecar::Entry;

const QString kClient = QStringLiteral("CLIENT-1");
// UTC keeps the value independent of the machine's time zone. The 250 ms matter: build has to hand
// the time on unrounded, since whole seconds belong to the written form only.
const QDateTime kNow = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 5, 250), Qt::UTC);

// clientId and addedAt are the same for each selection made here, so cases differ only in path and
// server root name.
SelectionPath selection(const QString& localPath, const QString& serverRootName) {
    SelectionPath s;
    s.localPath = localPath;
    s.clientId = kClient;
    s.addedAt = kNow;
    s.serverRootName = serverRootName;
    return s;
}

// The braces fill by position and both paths are strings, so swapping them would still compile.
PathTranslation row(const QString& original, const QString& translated) {
    return PathTranslation{original, translated, kClient};
}

// expected is compared as a list, so order counts: in the nested case the entry of /a comes before
// that of /a/b because /a is listed first.
struct BuildCase {
    const char* name;
    QList<SelectionPath> selections;
    QList<PathTranslation> rows;
    QList<Entry> expected;
};

// The translated root comes from the row whose original path is the selection itself; without such
// a row the local path serves. With /a/b:c -> /a/b_c and /a/b:c/d*e -> /a/b_c/d_e, removing the
// roots leaves d*e and d_e, which go under b:c and b_c.
TEST(TranslationsSidecarBuild, EntriesAreRelativeToTheirSelection) {
    // One text in two spellings: e followed by U+0301, and the single U+00E9. The selection uses
    // the first and the row's original path the second, yet they must match; the expected o then
    // begins with the selection's spelling.
    const QString decomposed = QStringLiteral("Cafe") + QChar(0x0301);
    const QString composed = QStringLiteral("Caf") + QChar(0x00E9);
    const BuildCase cases[] = {
        {"selection root mapped, row below it",
         {selection(QStringLiteral("/Users/anna/Documents"), QStringLiteral("Documents (2)"))},
         {row(QStringLiteral("/Users/anna/Documents/Plans/X"), QStringLiteral("/Users/anna/Documents/Plans/Y"))},
         {{QStringLiteral("Documents/Plans/X"), QStringLiteral("Documents (2)/Plans/Y")}}},
        {"root row gives a one-component entry; translated root from the map",
         {selection(QStringLiteral("/a/b:c"), QStringLiteral("b_c"))},
         {row(QStringLiteral("/a"), QStringLiteral("/a")), row(QStringLiteral("/a/b:c"), QStringLiteral("/a/b_c")),
          row(QStringLiteral("/a/b:c/d*e"), QStringLiteral("/a/b_c/d_e"))},
         {{QStringLiteral("b:c"), QStringLiteral("b_c")}, {QStringLiteral("b:c/d*e"), QStringLiteral("b_c/d_e")}}},
        {"whole components: /a/Doc does not hold /a/Docs/x",
         {selection(QStringLiteral("/a/Doc"), QStringLiteral("Doc"))},
         {row(QStringLiteral("/a/Docs/x"), QStringLiteral("/a/Docs/x"))},
         {}},
        {"translated path outside the translated root gives nothing",
         {selection(QStringLiteral("/a/Doc"), QStringLiteral("Doc"))},
         {row(QStringLiteral("/a/Doc/x"), QStringLiteral("/elsewhere/x"))},
         {}},
        {"nested selections give one entry each",
         {selection(QStringLiteral("/a"), QStringLiteral("a")), selection(QStringLiteral("/a/b"), QStringLiteral("b"))},
         {row(QStringLiteral("/a/b/c?"), QStringLiteral("/a/b/c_"))},
         {{QStringLiteral("a/b/c?"), QStringLiteral("a/b/c_")}, {QStringLiteral("b/c?"), QStringLiteral("b/c_")}}},
        {"first row of an original path counts for the root",
         {selection(QStringLiteral("/r"), QStringLiteral("r"))},
         {row(QStringLiteral("/x"), QStringLiteral("/x")), row(QStringLiteral("/r/f"), QStringLiteral("/r/f"))},
         {{QStringLiteral("r/f"), QStringLiteral("r/f")}}},
        {"components compare by canonical equivalence",
         {selection(QStringLiteral("/u/") + decomposed, QStringLiteral("Root"))},
         {row(QStringLiteral("/u/") + composed + QStringLiteral("/f"),
              QStringLiteral("/u/") + decomposed + QStringLiteral("/g"))},
         {{decomposed + QStringLiteral("/f"), QStringLiteral("Root/g")}}},
        {"empty components are left out, as a split leaves them",
         {selection(QStringLiteral("/a/b/"), QStringLiteral("b"))},
         {row(QStringLiteral("/a//b/c//d/"), QStringLiteral("/a/b//c/d"))},
         {{QStringLiteral("b/c/d"), QStringLiteral("b/c/d")}}},
        {"a combining mark after a slash stays with its own component",
         {selection(QStringLiteral("/r"), QStringLiteral("R"))},
         {row(QStringLiteral("/r/") + QChar(0x0301) + QStringLiteral("x/") + decomposed,
              QStringLiteral("/r/") + QChar(0x0301) + QStringLiteral("x/") + composed)},
         {{QStringLiteral("r/") + QChar(0x0301) + QStringLiteral("x/") + decomposed,
           QStringLiteral("R/") + QChar(0x0301) + QStringLiteral("x/") + composed}}},
        {"no rows", {selection(QStringLiteral("/a"), QStringLiteral("a"))}, {}, {}},
    };
    // The cases share these checks, so the name in the failure text is what tells them apart.
    for (const BuildCase& c : cases) {
        const TranslationsSidecar sidecar = TranslationsSidecar::build(c.selections, c.rows, kClient, kNow);
        EXPECT_EQ(sidecar.translations(), c.expected) << c.name;
        EXPECT_EQ(sidecar.version(), 1) << c.name;
        EXPECT_EQ(sidecar.clientId(), kClient) << c.name;
        EXPECT_EQ(sidecar.updatedAt(), kNow) << c.name;
    }
}

// Both folders are called Docs, so both rows give o = Docs/a:b, while t would be Docs/a_b for the
// first and Docs (2)/a_b for the second. The order of the selections decides which one stays.
TEST(TranslationsSidecarBuild, SameOriginalFromTwoSelectionsKeepsTheFirstAndLogsOnce) {
    // Has to exist before build runs, as the line under test is logged during that call.
    LogCapture capture;
    const TranslationsSidecar sidecar =
        TranslationsSidecar::build({selection(QStringLiteral("/one/Docs"), QStringLiteral("Docs")),
                                    selection(QStringLiteral("/two/Docs"), QStringLiteral("Docs (2)"))},
                                   {row(QStringLiteral("/one/Docs/a:b"), QStringLiteral("/one/Docs/a_b")),
                                    row(QStringLiteral("/two/Docs/a:b"), QStringLiteral("/two/Docs/a_b"))},
                                   kClient, kNow);
    EXPECT_EQ(sidecar.translations(), (QList<Entry>{{QStringLiteral("Docs/a:b"), QStringLiteral("Docs/a_b")}}));

    int dropped = 0;
    for (const log::Line& line : capture.lines()) {
        // Picks out the duplicate message by its beginning, so unrelated captured lines do not
        // disturb the count.
        if (line.text.startsWith(QStringLiteral("sidecar build: dropping duplicate"))) {
            ++dropped;
            // The whole text is compared, which also proves that the local path is masked in it.
            EXPECT_EQ(line.text, QStringLiteral("sidecar build: dropping duplicate o=<private> (keep-first)"));
            EXPECT_EQ(line.subsystem, QStringLiteral("se.quillborn.QuillbornBackup"));
            EXPECT_EQ(line.category, QStringLiteral("TranslationsSidecar"));
            EXPECT_EQ(line.level, log::Level::Debug);
        }
    }
    EXPECT_EQ(dropped, 1);
}

TEST(TranslationsSidecarHash, DependsOnEntriesOnly) {
    // Deliberately unsorted, with two entries sharing o = a, so that the order by t is needed as a
    // tie-break.
    const QList<Entry> entries{{QStringLiteral("b"), QStringLiteral("y")},
                               {QStringLiteral("a"), QStringLiteral("x")},
                               {QStringLiteral("a"), QStringLiteral("w")}};
    QList<Entry> reversed(entries.rbegin(), entries.rend());
    const TranslationsSidecar base(1, kClient, kNow, entries);
    const TranslationsSidecar reordered(1, QStringLiteral("OTHER"), kNow.addDays(3), reversed);
    EXPECT_EQ(base.contentHash(), reordered.contentHash());

    // The exact input: sorted by o then t, "o\0t" joined by U+0001, UTF-8.
    const QByteArray input(
        "a\0w\x01"
        "a\0x\x01"
        "b\0y",
        11);
    // The input is 4 + 4 + 3 = 11 bytes: the separator joins entries and does not follow the last.
    // The length is passed because the text holds NULs, and the literal is split because \x01
    // directly followed by a or b would read as one longer hex escape.
    EXPECT_EQ(base.contentHash(),
              QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex()));

    QList<Entry> changed = entries;
    // Changes only a t, and a,v still sorts first, so the digest differs through the content of t
    // and not through a new order.
    changed[2].t = QStringLiteral("v");
    EXPECT_NE(TranslationsSidecar(1, kClient, kNow, changed).contentHash(), base.contentHash());

    // No entries means no separator either, so this is the SHA-256 of zero bytes.
    EXPECT_EQ(TranslationsSidecar(1, kClient, kNow, {}).contentHash(),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(TranslationsSidecarHash, SortsByScalarValuesOfComposedForms) {
    // By UTF-16 units the emoji (a surrogate pair) would sort before U+FF21.
    const QString fullwidth(QChar(0xFF21));
    // In UTF-16 this is D83D DE00, and D83D is below FF21; as a scalar value 1F600 is above it.
    // The entry is listed first below, so the sort has to move it behind the fullwidth letter.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const TranslationsSidecar sidecar(1, kClient, kNow,
                                      {{emoji, QStringLiteral("e")}, {fullwidth, QStringLiteral("f")}});
    // The explicit lengths 3 and 2 keep the leading NULs, which would otherwise end the strings at
    // once.
    const QByteArray input = fullwidth.toUtf8() + QByteArray("\0f\x01", 3) + emoji.toUtf8() + QByteArray("\0e", 2);
    EXPECT_EQ(sidecar.contentHash(),
              QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex()));
}

// Each side gains a leading slash, so relative entries become absolute paths, and each row takes
// the client id passed in.
TEST(TranslationsSidecarRows, EntriesBecomeRootedRows) {
    const QList<PathTranslation> rows = TranslationsSidecar::pathTranslations(
        {{QStringLiteral("Docs/a"), QStringLiteral("Docs (2)/a")}, {QStringLiteral("b"), QStringLiteral("c")}},
        QStringLiteral("SRC"));
    EXPECT_EQ(rows,
              (QList<PathTranslation>{{QStringLiteral("/Docs/a"), QStringLiteral("/Docs (2)/a"), QStringLiteral("SRC")},
                                      {QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("SRC")}}));
}

TEST(TranslationsSidecarName, FileNameCarriesTheClientId) {
    // The 24 characters include the leading and the closing dot, so the client id follows the
    // prefix directly.
    EXPECT_EQ(TranslationsSidecar::filenamePrefix.size(), 24);
    EXPECT_EQ(TranslationsSidecar::filename(QStringLiteral("AB-12")),
              QStringLiteral(".quillborn-translations.AB-12.json"));
}

}  // namespace translations_sidecar_build_test
}  // namespace quillborn
