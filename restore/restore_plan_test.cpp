// The plan and local paths, from listings described in a few lines.

#include "restore/restore_plan.h"

#include "api/testing/qt_printers.h"
#include "core/testing/log_capture.h"
#include "persistence/state_records.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

const log::Logger kLog{QStringLiteral("test"), QStringLiteral("RestorePlan")};

// "d ID PARENT NAME" for a folder, "f ID PARENT NAME" for a file.
BackupFilelistResponse listing(std::initializer_list<const char*> lines) {
    BackupFilelistResponse result;
    // Each listing begins with the client's root folder, so the lines of a test can name ROOT as a
    // parent without declaring it.
    result.dirs.append(BackupDir{QStringLiteral("ROOT"), QString(kNilFolderId), {}, QStringLiteral("Dator")});
    for (const char* line : lines) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '));
        // Everything from the fourth part on is joined again, so a name may contain spaces. Files
        // get a size of 1, which these tests do not look at.
        if (parts[0] == QLatin1String("d"))
            result.dirs.append(BackupDir{parts[1], parts[2], {}, parts.mid(3).join(' ')});
        else
            result.files.append(BackupFile{parts[1], parts[2], 1, parts.mid(3).join(' ')});
    }
    return result;
}

struct Planned {
    QStringList folders;
    QStringList files;
};

// Runs the whole path from listing to plan. The maps are a local that outlives the resolver, which
// keeps a reference to them.
Planned plan(const BackupFilelistResponse& list, std::optional<QStringList> selected = std::nullopt,
             const ReverseTranslationIndex& index = {}) {
    const ListingMaps maps = ListingMaps::of(list);
    const LocalPathResolver resolver(maps, QStringLiteral("ROOT"), QStringLiteral("/dest"), index, kLog);
    const RestorePlan result = planRestore(list, maps, QStringLiteral("ROOT"), selected, resolver, kLog);
    Planned planned;
    // Cuts the six characters of "/dest/", so expectations are written relative to the
    // destination.
    for (const auto& folder : result.folders)
        planned.folders.append(folder.path.mid(6));
    for (const auto& file : result.files)
        planned.files.append(file.path.mid(6));
    return planned;
}

TEST(RestorePlan, foldersComeShallowestFirstInListingOrderAndFilesByPath) {
    // The listing names children before their parents on purpose: depth must bring "a" ahead of
    // "a/b", while "a" and "z" keep their listed order. Files sort by code value, so "B.txt"
    // (0x42) precedes "a.txt" (0x61), and "a.txt" precedes "a/x.txt" because "." (0x2E) is below
    // "/" (0x2F).
    const Planned p = plan(listing({"d C B c", "d B A b", "d A ROOT a", "d Z ROOT z", "f 2 A y.txt", "f 1 A x.txt",
                                    "f 3 ROOT B.txt", "f 4 ROOT a.txt"}));
    EXPECT_EQ(p.folders, QStringList({"a", "z", "a/b", "a/b/c"}));
    EXPECT_EQ(p.files, QStringList({"B.txt", "a.txt", "a/x.txt", "a/y.txt"}));
}

TEST(RestorePlan, selectionTakesEverythingBelowAndTheFoldersAbove) {
    const auto list =
        listing({"d A ROOT a", "d B A b", "d C B c", "d D A d", "f 1 C f", "f 2 B g", "f 3 A h", "f 4 D i"});
    struct Case {
        QStringList selected;
        QStringList folders;
        QStringList files;
    };
    // Selecting file 1 brings in C, B and A but not its cousin g in B. Selecting B adds what lies
    // below it. An unlisted id next to a real one changes nothing, and the empty selection yields
    // the full tree.
    const Case cases[] = {
        {{"1"}, {"a", "a/b", "a/b/c"}, {"a/b/c/f"}},
        {{"B"}, {"a", "a/b", "a/b/c"}, {"a/b/c/f", "a/b/g"}},
        {{"4", "NOT-LISTED"}, {"a", "a/d"}, {"a/d/i"}},
        {{}, {"a", "a/b", "a/d", "a/b/c"}, {"a/b/c/f", "a/b/g", "a/d/i", "a/h"}},
    };
    for (const Case& c : cases) {
        const Planned p = plan(list, c.selected);
        EXPECT_EQ(p.folders, c.folders) << c.selected.join(',').toStdString();
        EXPECT_EQ(p.files, c.files) << c.selected.join(',').toStdString();
    }
}

TEST(RestorePlan, reservedEntriesOnlyInTheClientRoot) {
    // P sits in ROOT, so it goes together with Q and a.jpg further down. T and file 5 bear
    // reserved names but lie in S, so they are kept.
    const Planned p = plan(
        listing({"d P ROOT .quillborn-photos", "d Q P album", "f 1 Q a.jpg", "f 2 ROOT .quillborn-translations.C.json",
                 "f 3 ROOT .quillborn-photos-manifest.C.json", "d S ROOT sub", "d T S .quillborn-photos", "f 4 T b.jpg",
                 "f 5 S .quillborn-translations.C.json"}));
    EXPECT_EQ(p.folders, QStringList({"sub", "sub/.quillborn-photos"}));
    EXPECT_EQ(p.files, QStringList({"sub/.quillborn-photos/b.jpg", "sub/.quillborn-translations.C.json"}));
}

TEST(RestorePlan, reservedFolderWalkEndsOnACycle) {
    const QHash<QString, QString> parents{{"A", "B"}, {"B", "A"}};
    // The walk swings between A and B without meeting P and ends at the step limit with false. In
    // the next check B is found after one step, before the cycle matters.
    EXPECT_FALSE(isInsideReservedFolder(QStringLiteral("A"), {QStringLiteral("P")}, QStringLiteral("ROOT"), parents));
    EXPECT_TRUE(isInsideReservedFolder(QStringLiteral("A"), {QStringLiteral("B")}, QStringLiteral("ROOT"), parents));
}

TEST(RestorePaths, componentsAreMadeSafe) {
    struct Case {
        const char* in;
        std::optional<QString> out;
    };
    // Three dots are an ordinary name, unlike one or two. A colon stays, since only the slash and
    // NUL are replaced, and "a/../b" becomes the single component "a_.._b".
    const Case cases[] = {{"", std::nullopt}, {".", std::nullopt},  {"..", std::nullopt}, {"x/y", "x_y"},
                          {"/", "_"},         {"a/../b", "a_.._b"}, {"...", "..."},       {"a:b", "a:b"}};
    for (const Case& c : cases)
        EXPECT_EQ(sanitizeLocalComponent(QString::fromUtf8(c.in)), c.out) << c.in;
    EXPECT_EQ(sanitizeLocalComponent(QStringLiteral("n") + QChar(u'\0') + QStringLiteral("l")), QStringLiteral("n_l"));
}

TEST(RestorePaths, leavesAreReversedOnlyByOneMatchingCandidate) {
    // Each row gives the original path first, then the translated one. The two "x_.txt" rows
    // differ in their original leaf, and one translated path is the tail of the other, so the
    // length of the chain decides between a hit and an ambiguity.
    const ReverseTranslationIndex index = reverseTranslationIndex({
        {QStringLiteral("/Docs/a:b.txt"), QStringLiteral("/Docs/a_b.txt"), QStringLiteral("C")},
        {QStringLiteral("/One/x?.txt"), QStringLiteral("/One/x_.txt"), QStringLiteral("C")},
        {QStringLiteral("/Two/One/x*.txt"), QStringLiteral("/Two/One/x_.txt"), QStringLiteral("C")},
        {QStringLiteral("/Dots/.."), QStringLiteral("/Dots/dots"), QStringLiteral("C")},
    });
    LogCapture log;
    EXPECT_EQ(reverseTranslateLeaf("a_b.txt", "/Docs/a_b.txt", index, kLog), "a:b.txt");
    // The leaf is in the index, but no candidate ends with this chain, so the server leaf comes
    // back.
    EXPECT_EQ(reverseTranslateLeaf("a_b.txt", "/Other/a_b.txt", index, kLog), "a_b.txt");
    EXPECT_EQ(reverseTranslateLeaf("x_.txt", "/Two/One/x_.txt", index, kLog), "x*.txt");
    EXPECT_EQ(reverseTranslateLeaf("x_.txt", "/One/x_.txt", index, kLog), "x_.txt");  // both end so: ambiguous
    EXPECT_TRUE(log.containsLine(QStringLiteral(
        "Reverse-translate ambiguous: 2 candidates for leaf <private> chain <private> — falling back to server leaf")));

    // An original leaf of ".." cannot climb out: the item is left out.
    EXPECT_EQ(plan(listing({"d D ROOT Dots", "f 1 D dots"}), std::nullopt, index).files, QStringList());
    // The same index through the full plan: the folder "Docs" has no entry and keeps its name,
    // while the file below it gets its colon back.
    EXPECT_EQ(plan(listing({"d D ROOT Docs", "f 1 D a_b.txt"}), std::nullopt, index).files,
              QStringList({"Docs/a:b.txt"}));
}

TEST(RestorePaths, brokenChainsAndCyclesResolveToNothing) {
    // File 2 has a parent that is not listed, file 3 hangs below the loop of L1 and L2, and file 4
    // lies in a tree other than ROOT.
    const auto list = listing({"d A ROOT a", "f 1 A ok", "f 2 MISSING lost", "d L1 L2 l1", "d L2 L1 l2", "f 3 L1 cycle",
                               "d N 00000000-0000-0000-0000-000000000000 other-root", "f 4 N elsewhere"});
    const ListingMaps maps = ListingMaps::of(list);
    const ReverseTranslationIndex noTranslations;
    // The trailing slash shows that the destination is used as given: the root comes back
    // unchanged and children get a double slash.
    const LocalPathResolver resolver(maps, QStringLiteral("ROOT"), QStringLiteral("/dest/"), noTranslations, kLog);
    LogCapture log;
    EXPECT_EQ(resolver.resolve(QStringLiteral("ROOT")), QStringLiteral("/dest/"));
    EXPECT_EQ(resolver.resolve(QStringLiteral("1")), QStringLiteral("/dest//a/ok"));
    for (const char* id : {"2", "3", "4", "NOT-LISTED"})
        EXPECT_EQ(resolver.resolve(QString::fromLatin1(id)), std::nullopt) << id;
    // With nine listed items, ROOT included, the step limit is 10, so the walk gives up once 11
    // names are collected. The line names the item asked for, not the folder where the loop was
    // noticed.
    EXPECT_TRUE(log.containsLine(QStringLiteral("Parent cycle in the server listing at 3 — item not restored")));
}

}  // namespace
}  // namespace quillborn
