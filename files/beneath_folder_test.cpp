// Writing below a root never follows a link below it, whether the kernel
// resolves the path (openat2) or the component walk does.

#include "files/beneath_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillborn {
namespace {

// Each TEST_P below runs once per value and must give the same results both times. The value
// `kernel` only leaves the walk unforced, so on a system without openat2 both runs take the
// component walk.
enum class Resolution { kernel, componentWalk };

// Gives each test a fresh temporary folder with two siblings: `dest`, used as the root, and
// `elsewhere`, outside it. Links are planted in the first and lead to the second, so an unexpected
// item in `elsewhere` shows that an operation went through a link.
class BeneathFolderTest : public ::testing::TestWithParam<Resolution> {
protected:
    void SetUp() override {
        BeneathRoot::useComponentWalkForTesting(GetParam() == Resolution::componentWalk);
        ASSERT_TRUE(QDir().mkpath(rootPath()));
        ASSERT_TRUE(QDir().mkpath(elsewhere()));
    }
    // The switch is static and outlives the fixture, so it is put back here; otherwise the plain
    // TESTs further down would inherit the forced walk from the last parameterised run.
    void TearDown() override { BeneathRoot::useComponentWalkForTesting(false); }

    QString rootPath() const { return dir.filePath(QStringLiteral("dest")); }
    QString elsewhere() const { return dir.filePath(QStringLiteral("elsewhere")); }
    // Hidden entries are listed too, so a stray dot file also counts as a write outside the root.
    QStringList elsewhereHolds() const {
        return QDir(elsewhere()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // The link's parent folder must exist already. A failed assertion ends only this helper, not
    // the test that called it.
    void link(const QString& relative) const {
        ASSERT_TRUE(QFile::link(elsewhere(), rootPath() + QLatin1Char('/') + relative));
    }

    QTemporaryDir dir;
};

// The root is opened through the link `chosen`, which is allowed for the root alone. Reported
// paths keep that spelling ("chosen/a/b/c"), while the folders really appear under `dest`.
TEST_P(BeneathFolderTest, FoldersAreCreatedAndFoundBelowTheRootAndTheRootMayBeALink) {
    const QString linkToRoot = dir.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QFile::link(rootPath(), linkToRoot));
    const BeneathRoot root = BeneathRoot::open(linkToRoot);
    const OpenFolder made = root.createFolders(QStringLiteral("a/b/c"));
    EXPECT_EQ(made.path(), linkToRoot + QStringLiteral("/a/b/c"));
    EXPECT_TRUE(QFileInfo(rootPath() + QStringLiteral("/a/b/c")).isDir());
    EXPECT_EQ(root.createFolders(QStringLiteral("a/b/c")).path(), made.path());  // existing: fine
    // An empty relative path stands for the root itself and needs no component to be resolved.
    EXPECT_EQ(root.openFolder(QString()).path(), linkToRoot);

    const int fd = made.createFile(QStringLiteral("f"), 0644);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_TRUE(root.openFolder(QStringLiteral("a/b/c")).holds(QStringLiteral("f")));
}

TEST_P(BeneathFolderTest, ALinkWhereAFolderIsExpectedIsNamedAndNothingIsWrittenThroughIt) {
    const BeneathRoot root = BeneathRoot::open(rootPath());
    ASSERT_TRUE(QDir().mkpath(rootPath() + QStringLiteral("/Top")));
    link(QStringLiteral("Top/deep"));
    link(QStringLiteral("Other"));
    // `link` is the first link met, not the whole path asked for: "Top/deep/more" must be reported
    // as "Top/deep", and "Other/x/y" as "Other" although two more components follow.
    const struct {
        QString relative;
        QString link;
    } cases[] = {
        {QStringLiteral("Top/deep"), QStringLiteral("Top/deep")},
        {QStringLiteral("Top/deep/more"), QStringLiteral("Top/deep")},
        {QStringLiteral("Other/x/y"), QStringLiteral("Other")},
    };
    for (const auto& c : cases) {
        // Creating must refuse just as opening does; otherwise createFolders("Other/x/y") would
        // make `x` and `y` inside `elsewhere`.
        for (const bool create : {false, true}) {
            try {
                create ? root.createFolders(c.relative) : root.openFolder(c.relative);
                ADD_FAILURE() << c.relative.toStdString() << " was reached through a link";
            } catch (const LinkInTheWay& error) {
                EXPECT_EQ(error.path(), rootPath() + QLatin1Char('/') + c.link);
                // The error is passed as its base class, so this also checks that the link's own
                // wording is chosen over the system's text for ELOOP.
                EXPECT_EQ(beneathErrorText(error), rootPath() + QLatin1Char('/') + c.link
                                                       + QStringLiteral(" is a symbolic link; it is not followed"));
            }
        }
    }
    EXPECT_TRUE(elsewhereHolds().isEmpty());
}

TEST_P(BeneathFolderTest, ItemOperationsNeverFollowAFinalLink) {
    const BeneathRoot root = BeneathRoot::open(rootPath());
    const OpenFolder folder = root.folder();
    QFile target(elsewhere() + QStringLiteral("/victim"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    ASSERT_TRUE(QFile::link(target.fileName(), rootPath() + QStringLiteral("/link")));

    // Only the base class is expected here, because O_CREAT with O_EXCL fails on a name that is
    // already taken, link or not, before following it becomes a question.
    EXPECT_THROW(folder.createFile(QStringLiteral("link"), 0644), std::system_error);
    EXPECT_THROW(folder.openFileForWriting(QStringLiteral("link")), LinkInTheWay);
    EXPECT_THROW(folder.openFileForReading(QStringLiteral("link")), LinkInTheWay);
    EXPECT_TRUE(S_ISLNK(folder.statusOf(QStringLiteral("link"))->st_mode));
    EXPECT_TRUE(folder.holdsFollowingLink(QStringLiteral("link")));
    EXPECT_EQ(folder.linkTarget(QStringLiteral("link")), target.fileName());
    // The time goes to the link itself. The next line looks at the file it points to, whose own
    // time must not have become 1000.
    EXPECT_TRUE(folder.setModificationTime(QStringLiteral("link"), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)));
    EXPECT_NE(QFileInfo(target.fileName()).lastModified().toSecsSinceEpoch(), 1000);

    const int fd = folder.createFile(QStringLiteral("new"), 0644);
    ::close(fd);
    // The refused rename must leave `new` in place, since the replacing rename after it moves the
    // same file.
    EXPECT_THROW(folder.renameNoReplace(QStringLiteral("new"), folder, QStringLiteral("link")), std::system_error);
    folder.renameReplacing(QStringLiteral("new"), folder, QStringLiteral("link"));  // replaces the link itself
    EXPECT_FALSE(QFileInfo(rootPath() + QStringLiteral("/link")).isSymLink());
    // Read again only after all the operations: had createFile, a write open or the replacing
    // rename gone through the link, "keep" could be gone.
    target.open(QIODevice::ReadOnly);
    EXPECT_EQ(target.readAll(), "keep");
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b")})
        EXPECT_THROW(folder.createFile(bad, 0644), std::system_error) << bad.toStdString();
}

// removeTreeQuietly reports no errors, so both outcomes are read from the disk: `tree` is gone,
// and `kept`, reachable from it through tree/a/out, is still there.
TEST_P(BeneathFolderTest, ATreeIsRemovedWithItsLinksButNotWhatTheyPointTo) {
    const BeneathRoot root = BeneathRoot::open(rootPath());
    root.createFolders(QStringLiteral("tree/a/b"));
    link(QStringLiteral("tree/a/out"));
    QFile kept(elsewhere() + QStringLiteral("/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    root.folder().removeTreeQuietly(QStringLiteral("tree"));
    EXPECT_FALSE(QFileInfo::exists(rootPath() + QStringLiteral("/tree")));
    EXPECT_EQ(elsewhereHolds(), QStringList{QStringLiteral("kept")});
}

INSTANTIATE_TEST_SUITE_P(Resolutions, BeneathFolderTest,
                         ::testing::Values(Resolution::kernel, Resolution::componentWalk),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                             // The text becomes part of the test's name, where GoogleTest accepts
                             // only letters and digits, so a name such as "component-walk" would
                             // be rejected.
                             return std::string(info.param == Resolution::kernel ? "openat2" : "componentWalk");
                         });

TEST(BeneathRoot, RelativePathsAreTakenOnlyStrictlyBelowTheRootByTheirText) {
    QTemporaryDir dir;
    const BeneathRoot root = BeneathRoot::open(dir.path());
    EXPECT_EQ(root.relativeOf(dir.path() + QStringLiteral("/a/b")), QStringLiteral("a/b"));
    // The root counts as it was spelled. With the root "D/", the path "D//a" is the root plus "/a"
    // and gives "a"; with the root "D", the same doubled slash is an empty component and is
    // refused.
    EXPECT_EQ(BeneathRoot::open(dir.path() + QStringLiteral("/")).relativeOf(dir.path() + QStringLiteral("//a")),
              QStringLiteral("a"));
    // The third case, the root's path with "x/a" added, shares the root's text as a prefix but
    // lies in a sibling folder, so comparing prefixes without the separator would wrongly accept
    // it.
    for (const QString& outside :
         {dir.path(), dir.path() + QStringLiteral("/"), dir.path() + QStringLiteral("x/a"),
          dir.path() + QStringLiteral("/a/../../b"), dir.path() + QStringLiteral("/a//b"),
          dir.path() + QStringLiteral("/./a"), dir.path() + QStringLiteral("//"), QStringLiteral("/etc/passwd")})
        EXPECT_FALSE(root.relativeOf(outside)) << outside.toStdString();
}

TEST(BeneathRoot, PathsBeyondTheFileSystemsLimitsAreNamed) {
    QTemporaryDir dir;
    const BeneathRoot root = BeneathRoot::open(dir.path());
    EXPECT_FALSE(root.limitProblem(dir.path() + QStringLiteral("/short/name")));
    const QString longName(int(root.nameLimit()) + 1, QLatin1Char('n'));
    EXPECT_TRUE(root.limitProblem(dir.path() + QLatin1Char('/') + longName)->contains(QStringLiteral("bytes long")));
    // Each round adds seven characters in a short name, so no single name is too long and only the
    // length of the whole path can be the problem. None of these folders is created.
    QString deep = dir.path();
    while (deep.size() < root.pathLimit())
        deep += QStringLiteral("/folder");
    EXPECT_TRUE(root.limitProblem(deep)->startsWith(QStringLiteral("the path is ")));

    // Names are measured in bytes of the file system's encoding: "å" takes two.
    const qsizetype fits = root.nameLimit() / 2;
    // With a limit of 255, `fits` is 127 and the name takes 254 bytes. One more character makes
    // 256 bytes, over the limit although it is only 128 characters long. The "/x" behind it shows
    // that names before the last one are measured too.
    const QString wide(fits, QChar(0x00E5));
    EXPECT_FALSE(root.limitProblem(dir.path() + QLatin1Char('/') + wide + QStringLiteral("/x")));
    const QString wider = wide + QChar(0x00E5);
    const std::optional<QString> tooWide =
        root.limitProblem(dir.path() + QLatin1Char('/') + wider + QStringLiteral("/x"));
    ASSERT_TRUE(tooWide);
    EXPECT_TRUE(tooWide->contains(QStringLiteral("the name \"%1\" is %2 bytes long").arg(wider).arg(2 * (fits + 1))))
        << tooWide->toStdString();
}

}  // namespace
}  // namespace quillborn
