// Which local items the policy leaves out, and the Swedish reason shown to the user.

#include "api/backup_policy.h"
#include "api/policy_matcher.h"
#include "api/testing/qt_printers.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// Built through BackupPolicy::resolve, so the built-in entries apply beside the ones listed here.
// That is why cases can expect reasons for Node_Modules, .DS_Store and /Users/me/Library/Logs,
// which this document does not name.
BackupPolicy testPolicy(bool includeHidden = false, qint64 maxFilesSize = 1000) {
    PolicyDTO document;
    BlacklistDTO blacklist;
    // Covers the kinds of pattern: a star at the end makes a name prefix, "*.gz" blocks an
    // extension, and the star inside "a*b" is literal, so the file a*b is rejected while axb
    // passes.
    blacklist.Files = BlacklistFilesDTO{QStringList{"~$*", "*.tar.gz", "*.gz", "Report*", "a*b"}};
    blacklist.Dirs = BlacklistDirsDTO{QStringList{"Café"}};
    // The Caches entry repeats a built-in path with a trailing slash; the document's entry comes
    // first, so the reason shows the slash. The entry "/" must not act as a prefix of every path,
    // or /d/exact.bin would be rejected.
    blacklist.AbsolutePaths = QList<AbsolutePathEntryDTO>{
        {QStringLiteral("mac"), QStringList{"/Users/me/Library/Caches/", "/", "/Users/me/Privat"}}};
    blacklist.MaxFileSize = QString::number(maxFilesSize);
    // "1" leaves hidden items out and "0" lets them in, the reverse of the argument.
    blacklist.Hidden = includeHidden ? QStringLiteral("0") : QStringLiteral("1");
    document.Blacklist = blacklist;
    return BackupPolicy::resolve(document, QStringLiteral("/Users/me"));
}

struct PathCase {
    const char* path;
    bool isFolder;
    qint64 size;
    // The file system's flag, separate from a leading dot in the name: /x/.git is rejected with
    // this false.
    bool hidden;
    const char* reason;  // nullptr: allowed
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.path << (c.isFolder ? " (folder)" : " (file)");
}

class PolicyPathEvaluation : public ::testing::TestWithParam<PathCase> {};

void expectReason(const std::optional<QString>& reason, const PathCase& c) {
    if (c.reason) {
        EXPECT_EQ(reason, QString::fromUtf8(c.reason));
    } else {
        EXPECT_EQ(reason, std::nullopt) << qPrintable(reason.value_or(QString()));
    }
}

TEST_P(PolicyPathEvaluation, GivesTheFirstMatchingReason) {
    const PathCase c = GetParam();
    expectReason(testPolicy().rejectionReason(QString::fromUtf8(c.path), c.isFolder, c.size, c.hidden), c);
}

// A pass folds the policy once and asks it about every walked item: one
// matcher, kept across the whole table, gives each case's reason.
TEST_P(PolicyPathEvaluation, OneMatcherKeptForManyItemsGivesTheSameReason) {
    // Static, so the first case builds it and later cases in the same process reuse it. The
    // temporary policy is gone after this line, so the matcher must hold its own copies of the
    // entries.
    static const PolicyMatcher matcher(testPolicy());
    const PathCase c = GetParam();
    expectReason(matcher.rejectionReason(QString::fromUtf8(c.path), c.isFolder, c.size, c.hidden), c);
}

// Neighbouring cases pin the edges: 1000 bytes pass and 1001 do not, and CachesOld passes because
// a path must equal an entry or go on with a slash. File patterns do not apply to folders, nor
// folder names to files. The item .hidden.tmp gets the extension reason, so that rule comes before
// the hidden one, while .tmp has no extension and is just hidden. Tests are named by index because
// paths hold characters that gtest does not accept in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyPathEvaluation,
    ::testing::Values(
        PathCase{"/", true, 0, false, "Rotvägen är inte en giltig backup-källa"},
        PathCase{"/", false, 0, false, "Rotvägen är inte en giltig backup-källa"},
        PathCase{"/d/exact.bin", false, 1000, false, nullptr},
        PathCase{"/d/big.bin", false, 1001, false, "Filen är större än policyns gräns (1000 byte)"},
        PathCase{"/d/bigfolder", true, 5000, false, nullptr},
        PathCase{"/Users/me/Library/Caches", true, 0, false,
                 "Sökväg matchar policyns blacklist (/Users/me/Library/Caches/)"},
        PathCase{"/Users/me/Library/Caches/x", false, 1, false,
                 "Sökväg matchar policyns blacklist (/Users/me/Library/Caches/)"},
        PathCase{"/USERS/ME/LIBRARY/CACHES/x", false, 1, false,
                 "Sökväg matchar policyns blacklist (/Users/me/Library/Caches/)"},
        PathCase{"/Users/me/Library/CachesOld", true, 0, false, nullptr},
        PathCase{"/Users/me/Library/Logs/a.log", false, 1, false,
                 "Sökväg matchar policyns blacklist (/Users/me/Library/Logs)"},
        PathCase{"/x/Node_Modules", true, 0, false, "Mappnamn finns i policyns blacklist (Node_Modules)"},
        PathCase{"/x/Node_Modules/", true, 0, false, "Mappnamn finns i policyns blacklist (Node_Modules)"},
        PathCase{"/x/cache", false, 1, false, nullptr}, PathCase{"/x/thumbs.db", true, 0, false, nullptr},
        PathCase{"/x/.DS_Store", false, 1, false, "Filnamn finns i policyns blacklist (.DS_Store)"},
        PathCase{"/x/Report.TMP", true, 0, false, nullptr},
        PathCase{"/x/Data.TMP", false, 1, false, "Filändelse tmp blockerad av policy"},
        PathCase{"/x/archive.tar.gz", false, 1, false, "Filändelse gz blockerad av policy"},
        PathCase{"/x/~$Budget.xlsx", false, 1, false, "Filnamn matchar policy-mönster ~$*"},
        PathCase{"/x/report-2024.pdf", false, 1, false, "Filnamn matchar policy-mönster report*"},
        PathCase{"/x/a*b", false, 1, false, "Filnamn finns i policyns blacklist (a*b)"},
        PathCase{"/x/axb", false, 1, false, nullptr},
        PathCase{"/x/.git", true, 0, false, "Dolda filer/mappar är inte tillåtna av policy"},
        PathCase{"/x/visible.txt", false, 1, true, "Dolda filer/mappar är inte tillåtna av policy"},
        PathCase{"/x/.hidden.tmp", false, 1, true, "Filändelse tmp blockerad av policy"},
        PathCase{"/x/.tmp", false, 1, false, "Dolda filer/mappar är inte tillåtna av policy"},
        // Composed and decomposed accents are the same name.
        PathCase{"/x/CAFE\u0301", true, 0, false, "Mappnamn finns i policyns blacklist (CAFE\u0301)"},
        PathCase{"/Users/me/Privat", true, 0, false, "Sökväg matchar policyns blacklist (/Users/me/Privat)"},
        PathCase{"/Users/me/Privatliv", true, 0, false, nullptr}, PathCase{"/x/plain.txt", false, 1, false, nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PolicyPathEvaluation, HiddenItemsPassWhenThePolicyIncludesThem) {
    const BackupPolicy p = testPolicy(true);
    EXPECT_EQ(p.rejectionReason("/x/.git", true, 0, false), std::nullopt);
    EXPECT_EQ(p.rejectionReason("/x/file", false, 1, true), std::nullopt);
}

TEST(PolicyPathEvaluation, NoSizeLimitWhenTheLimitIsZeroOrNegative) {
    for (qint64 limit : {0LL, -1LL}) {
        // 2^40 bytes would exceed the default limit of 2147483648 too, so a pass shows that the
        // limit is off and not replaced by the default.
        EXPECT_EQ(testPolicy(false, limit).rejectionReason("/x/huge", false, 1LL << 40, false), std::nullopt);
    }
}

TEST(PolicyPathEvaluation, ALoneStarRejectsEveryOtherFile) {
    BackupPolicy p = testPolicy();
    // Added to the resolved list behind the other entries, so a file that an earlier prefix
    // matches keeps that reason. The text before the star is empty, and every file name starts
    // with it.
    p.blackListFiles.push_back("*");
    EXPECT_EQ(p.rejectionReason("/x/anything.txt", false, 1, false), "Filnamn matchar policy-mönster *");
    EXPECT_EQ(p.rejectionReason("/x/folder", true, 0, false), std::nullopt);
}

// pathConformsToPolicy takes no hidden flag, so visible.txt is judged without it; a leading dot
// still fails.
TEST(PolicyPathEvaluation, ConformanceIgnoresTheFileSystemHiddenFlag) {
    const BackupPolicy p = testPolicy();
    EXPECT_TRUE(p.pathConformsToPolicy("/x/visible.txt", false, 1));
    EXPECT_FALSE(p.pathConformsToPolicy("/x/.dotfile", false, 1));
}

}  // namespace
}  // namespace quillborn
