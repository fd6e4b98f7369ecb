// The tray menu's rows, case by case, and the icon and menu that follow the
// service's events.

#include "ui/shell/tray_menu.h"

#include "app/testing/app_test_bed.h"
#include "ui/shell/tray_icon.h"
#include "ui/shell/tray_icon_image.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QWidgetAction>

namespace quillborn::ui {
namespace tray_menu_test {

using Action = TrayMenuItem::Action;
using Kind = TrayMenuItem::Kind;
using Phase = app::BackupRun::Phase;

// Sets the phase alone and leaves the other fields at their defaults, which is enough because the
// rows read the run only through isRunning().
app::BackupRun backup(Phase phase) {
    app::BackupRun run;
    run.phase = phase;
    return run;
}

// "text[enabled]" per row, "-" for a separator.
QStringList rows(const TrayMenu& menu) {
    // Flattens the menu so that one list comparison checks order, text, enabled flag and shortcut
    // together.
    QStringList out;
    for (const TrayMenuItem& item : menu.items) {
        if (item.kind == Kind::Separator) {
            out << QStringLiteral("-");
        } else {
            // Only the disabled state is marked, and the shortcut comes last: the enabled quit row
            // reads "Avsluta Ctrl+Q", an enabled row without a shortcut just its text.
            out << item.text + (item.enabled ? QString() : QStringLiteral(" (disabled)"))
                       + (item.shortcut.isEmpty() ? QString() : QStringLiteral(" ") + item.shortcut);
        }
    }
    return out;
}

// Walks the backup phases against an active restore, a missing page address and an unreachable
// service, and compares the whole menu each time.
TEST(TrayMenuTest, RowsAndEnabledFlagsFollowTheRunsAndTheBackupPage) {
    const QString url = QStringLiteral("https://www.example.test/backup/42");
    // Wraps the two rows that vary, backup and web portal, in the rows that are the same in every
    // case. The status line counts as disabled because it is built with enabled set to false.
    const auto menu = [](QStringList middle) {
        return QStringList{QStringLiteral("Redo (disabled)"), QStringLiteral("-")} + middle
               + QStringList{QStringLiteral("-"), QStringLiteral("Öppna Quillborn Backup Ctrl+O"), QStringLiteral("-"),
                             QStringLiteral("Avsluta Ctrl+Q")};
    };
    const struct {
        const char* name;
        app::BackupRun backup;
        bool restoreActive;
        QString url;
        QStringList rows;
        // Last and defaulted to true, so only the cases about an unreachable service have to give
        // it.
        bool serviceReachable = true;
    } cases[] = {
        {"nothing known", backup(Phase::None), false, QString(),
         menu({QStringLiteral("Säkerhetskopiera nu"), QStringLiteral("Visa filer online (disabled)")})},
        {"done, with the page", backup(Phase::Done), false, url,
         menu({QStringLiteral("Säkerhetskopiera nu"), QStringLiteral("Visa filer online")})},
        {"failed, restore downloading", backup(Phase::Failed), true, url,
         menu({QStringLiteral("Säkerhetskopiera nu (disabled)"), QStringLiteral("Visa filer online")})},
        {"indexing", backup(Phase::Indexing), false, url,
         menu({QStringLiteral("Avbryt backup"), QStringLiteral("Visa filer online")})},
        {"working while a restore runs", backup(Phase::Working), true, url,
         menu({QStringLiteral("Avbryt backup"), QStringLiteral("Visa filer online")})},
        {"paused", backup(Phase::Paused), false, QString(),
         menu({QStringLiteral("Avbryt backup"), QStringLiteral("Visa filer online (disabled)")})},
        {"idle", backup(Phase::Idle), false, url,
         menu({QStringLiteral("Säkerhetskopiera nu"), QStringLiteral("Visa filer online")})},
        {"service unreachable, idle", backup(Phase::Idle), false, url,
         menu({QStringLiteral("Säkerhetskopiera nu (disabled)"), QStringLiteral("Visa filer online")}), false},
        {"service unreachable, working", backup(Phase::Working), false, url,
         menu({QStringLiteral("Avbryt backup (disabled)"), QStringLiteral("Visa filer online")}), false},
    };
    for (const auto& c : cases) {
        const TrayMenu built = trayMenu(QStringLiteral("Redo"), c.backup, c.restoreActive, c.url, c.serviceReachable);
        EXPECT_EQ(rows(built), c.rows) << c.name;
        // The rows show only whether the portal command is enabled, so the address it would open
        // is compared separately, the empty one included.
        EXPECT_EQ(built.webPortalUrl, c.url) << c.name;
    }
}

// Compares the same icon with and without a badge at every size the tray uses.
TEST(TrayIconImageTest, TheBadgeIsDrawnOntoTheIconInItsColour) {
    for (const int size : kTrayIconSizes) {
        const QImage plain = trayIconImage(size, QString(), Qt::black);
        const QImage failed = trayIconImage(size, QStringLiteral("exclamationmark"), Qt::red);
        ASSERT_EQ(plain.size(), QSize(size, size));
        // The badge has to change the image, yet leave the upper left corner alone. With integer
        // division a 22 pixel icon has its first 7 by 7 pixels compared.
        EXPECT_NE(plain, failed) << size;
        // Only the lower right quarter changes.
        EXPECT_EQ(plain.copy(0, 0, size / 3, size / 3), failed.copy(0, 0, size / 3, size / 3)) << size;
    }
    // A symbol the catalogue does not know draws no badge.
    EXPECT_EQ(trayIconImage(22, QStringLiteral("no.such.symbol"), Qt::red), trayIconImage(22, QString(), Qt::red));
}

// Runs the real icon and menu against delivered service events, from nothing known through a
// working and a failed backup to a Photos restore.
TEST(TrayIconTest, TheMenuAndBadgeFollowTheServiceAndItsCommandsReachIt) {
    app::AppTestBed bed;
    bed.subscribe();
    // Declared after the bed, whose state it refers to, and before the icon that shows it, so each
    // is destroyed before what it depends on.
    TrayStatusViewModel viewModel(bed.manager().activity(), bed.manager().account(), [&] { return bed.clock.now(); });
    QStringList opened;
    int starts = 0;
    TrayCommands commands;
    // The callbacks capture the counters above by reference, so the counters are declared before
    // the icon and outlive it.
    commands.startBackup = [&] { ++starts; };
    commands.openWebPortal = [&](const QString& url) { opened << url; };
    TrayIcon tray(viewModel, commands);
    EXPECT_EQ(tray.badgeSymbol(), QString());
    // With no backup running the start command has a row. action() gives null for a command that
    // has none, hence the check here and the opposite one further down.
    ASSERT_NE(tray.action(Action::StartBackup), nullptr);
    // No backup page has been reported yet, so the address is empty and the command is disabled.
    EXPECT_FALSE(tray.action(Action::OpenWebPortal)->isEnabled());

    BackupRunStateDTO working;
    working.kind = BackupRunStateDTO::Kind::working;
    bed.deliver(event::BackupStateChanged{.value = working});
    EXPECT_EQ(tray.badgeSymbol(), QStringLiteral("arrow.triangle.2.circlepath"));
    // Start and cancel share one row, so a working backup removes the start action altogether
    // instead of disabling it.
    EXPECT_EQ(tray.action(Action::StartBackup), nullptr);
    ASSERT_NE(tray.action(Action::CancelBackup), nullptr);
    // The event carried no counts, so the line ends in an ellipsis and not in figures such as
    // "3/10".
    EXPECT_EQ(tray.menu().actions().first()->text(), QStringLiteral("Säkerhetskopierar…"));
    // The status line is text in the menu's normal colour (a disabled item
    // would be greyed out), and no command.
    auto* line = qobject_cast<QWidgetAction*>(tray.menu().actions().first());
    ASSERT_NE(line, nullptr);
    auto* label = qobject_cast<QLabel*>(line->defaultWidget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Säkerhetskopierar…"));
    EXPECT_TRUE(label->isEnabled());
    // Triggers the line directly, as a click might, to show that neither callback is reached.
    line->trigger();
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(opened.isEmpty());

    BackupRunStateDTO failed;
    failed.kind = BackupRunStateDTO::Kind::failed;
    bed.deliver(event::BackupStateChanged{.value = failed});
    EXPECT_EQ(tray.badgeSymbol(), QStringLiteral("exclamationmark"));
    // A failed backup no longer counts as running, so the start row is back. It is looked up again
    // here because the working state had no such action.
    tray.action(Action::StartBackup)->trigger();
    EXPECT_EQ(starts, 1);

    // A Photos restore that downloads holds the backup back too.
    PhotosRestoreStateDTO photos;
    photos.kind = PhotosRestoreStateDTO::Kind::downloading;
    bed.deliver(event::PhotosRestoreStateChanged{.value = photos});
    // The Photos restore disables the start although the backup itself is still only failed: the
    // menu uses the wider restore flag, while the status line looks at file restores alone.
    EXPECT_FALSE(tray.action(Action::StartBackup)->isEnabled());
}

}  // namespace tray_menu_test
}  // namespace quillborn::ui
