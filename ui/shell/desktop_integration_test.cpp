// The program's place on the desktop: its entry's window class, its icon,
// and Qt's own texts in Swedish.

#include "ui/shell/desktop_integration.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>

namespace quillborn::ui {
namespace {

TEST(DesktopIntegrationTest, TheEntryNamesTheWindowsClassAndTheIconIsBundled) {
    const QString folder = qEnvironmentVariable("QUILLBORN_MODULE_SOURCE_DIR");
    QFile entry(folder + QStringLiteral("/art/") + QString::fromLatin1(kDesktopFileName)
                + QStringLiteral(".desktop.in"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry.fileName().toStdString();
    const QString text = QString::fromUtf8(entry.readAll());
    // Qt gives the window the program's name as its class.
    EXPECT_TRUE(text.contains(QStringLiteral("\nStartupWMClass=QuillbornBackup\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + QString::fromLatin1(kDesktopFileName) + u'\n'));
    EXPECT_FALSE(QIcon(QString::fromLatin1(kWindowIconResource)).pixmap(32, 32).isNull());
}

TEST(DesktopIntegrationTest, QtsOwnDialogTextsSpeakSwedish) {
    QTranslator translator;
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qt_sv.qm"))) {
        GTEST_SKIP() << "qt6-translations-l10n is not installed";
    }
    ASSERT_TRUE(loadQtTranslations(translator));
    EXPECT_EQ(translator.translate("QFileDialog", "Create New Folder"), QStringLiteral("Skapa ny mapp"));
    EXPECT_EQ(translator.translate("QDialogButtonBox", "Cancel"), QStringLiteral("Avbryt"));
}

}  // namespace
}  // namespace quillborn::ui
