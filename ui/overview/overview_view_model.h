#pragma once

// The Overview tab: the status card, the throughput chart, the row of
// tiles, the Photos access notice, and either the files a running transfer
// just finished or the history. It keeps one value of its own, the Photos
// access it read when it last appeared; everything else follows the
// application's state. appear() loads the Photos settings and status; a
// Photos pass that ends done, and the registration turning ready, load the
// status again (once per change). The chart, its rate and the recent files
// move with every event of a run: the view hears of them at a paced rate
// (paced_update.h). The selected paths are counted on the worker pool.

#include "app/account_state.h"
#include "app/activity_state.h"
#include "app/commands.h"
#include "app/histories_state.h"
#include "app/photos_state.h"
#include "app/selections_state.h"
#include "app/storage_state.h"
#include "ui/components/photo_access.h"
#include "ui/components/photos_notice_list.h"
#include "ui/components/photos_refresh.h"
#include "ui/overview/history_view_model.h"
#include "ui/overview/paced_update.h"
#include "ui/overview/recent_files_model.h"
#include "ui/overview/stat_tile_model.h"
#include "ui/overview/status_hero_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QThreadPool>
#include <functional>

namespace quillborn::ui {

// The state the tab reads.
struct OverviewState {
    app::ActivityState& activity;
    app::SelectionsState& selections;
    app::StorageState& storage;
    app::AccountState& account;
    app::PhotosState& photos;
    app::HistoriesState& histories;
};

// What its status card and its loads send.
struct OverviewCommands {
    app::RunCommands& runs;
    app::RestoreCommands& restores;
    app::PhotosCommands& photos;
};

struct OverviewOptions {
    std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc;
    // Where the Photos access is kept (photo_access.h).
    QString photoAccessFile = platform::PhotoAuthorizationFile::defaultPath();
};

class OverviewViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes it from the application's state.")
    Q_PROPERTY(quillborn::ui::StatusHeroViewModel* hero READ hero CONSTANT)
    Q_PROPERTY(quillborn::ui::HistoryViewModel* history READ history CONSTANT)
    // The chart is shown while samples are held.
    Q_PROPERTY(QList<double> throughputSamples READ throughputSamples NOTIFY throughputChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY throughputChanged)
    // The storage tile; while the storage is unknown, unknownStorage instead.
    Q_PROPERTY(bool hasStorage READ hasStorage NOTIFY storageChanged)
    Q_PROPERTY(QString storageUsedBackup READ storageUsedBackup NOTIFY storageChanged)
    Q_PROPERTY(double storageFraction READ storageFraction NOTIFY storageChanged)
    Q_PROPERTY(int storageBarTone READ storageBarTone NOTIFY storageChanged)
    Q_PROPERTY(QString storageCaption READ storageCaption NOTIFY storageChanged)
    Q_PROPERTY(quillborn::ui::StatTileModel* unknownStorage READ unknownStorage CONSTANT)
    Q_PROPERTY(int folderCount READ folderCount NOTIFY selectionCountsChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY selectionCountsChanged)
    Q_PROPERTY(quillborn::ui::StatTileModel* lastBackup READ lastBackup CONSTANT)
    Q_PROPERTY(quillborn::ui::StatTileModel* registration READ registration CONSTANT)
    Q_PROPERTY(bool showsPhotosTile READ showsPhotosTile NOTIFY photosTileChanged)
    Q_PROPERTY(quillborn::ui::StatTileModel* photosTile READ photosTileModel CONSTANT)
    // The Photos access notice (none, or one).
    Q_PROPERTY(quillborn::ui::PhotosNoticeModel* notices READ notices CONSTANT)
    // The access question the notices' "Öppna Systeminställningar" opens.
    Q_PROPERTY(quillborn::ui::PhotoAccessRequest* access READ access CONSTANT)
    Q_PROPERTY(quillborn::ui::OverviewViewModel::ActivityCard activityCard READ activityCard NOTIFY activityCardChanged)
    Q_PROPERTY(quillborn::ui::RecentFilesModel* recentFiles READ recentFiles CONSTANT)
public:
    enum class ActivityCard { None, RecentFiles, History };
    Q_ENUM(ActivityCard)

    OverviewViewModel(OverviewState state, OverviewCommands commands, QThreadPool& workers,
                      OverviewOptions options = {}, QObject* parent = nullptr);

    StatusHeroViewModel* hero() { return &hero_; }
    HistoryViewModel* history() { return &history_; }
    const QList<double>& throughputSamples() const;
    QString rateText() const;
    bool hasStorage() const { return storage_.has_value(); }
    QString storageUsedBackup() const { return storage_ ? storage_->usedBackupText : QString(); }
    double storageFraction() const { return storage_ ? storage_->usedFraction : 0; }
    int storageBarTone() const { return storage_ ? storage_->barTone : Theme::Storage; }
    QString storageCaption() const { return storage_ ? storage_->caption : QString(); }
    StatTileModel* unknownStorage() { return &unknownStorage_; }
    int folderCount() const { return int(counts_.folders); }
    int fileCount() const { return int(counts_.files); }
    StatTileModel* lastBackup() { return &lastBackup_; }
    StatTileModel* registration() { return &registration_; }
    bool showsPhotosTile() const { return showsPhotosTile_; }
    StatTileModel* photosTileModel() { return &photosTile_; }
    PhotosNoticeModel* notices() { return &notices_; }
    PhotoAccessRequest* access() { return &access_; }
    ActivityCard activityCard() const { return activityCard_; }
    RecentFilesModel* recentFiles() { return &recentFiles_; }
    PhotoAccessStatus photoAccess() const { return photoAccess_; }

    // The tab came into view: reads the Photos access, then loads the Photos
    // settings and then the status. Returns at once.
    Q_INVOKABLE void appear();

signals:
    void throughputChanged();
    void storageChanged();
    void selectionCountsChanged();
    void photosTileChanged();
    void activityCardChanged();

private:
    void updateStorage();
    void updateTiles();
    void updateNotice();
    void updateActivityCard();
    void updateRecentFiles();
    void countSelections();
    void followRegistrationKind();

    OverviewState state_;
    app::PhotosCommands& photosCommands_;
    QThreadPool& workers_;
    OverviewOptions options_;
    PhotoAccessRequest access_;
    PhotoAccessStatus photoAccess_;
    StatusHeroViewModel hero_;
    HistoryViewModel history_;
    std::optional<StorageTile> storage_;
    StatTileModel unknownStorage_;
    SelectionCounts counts_;
    quint64 countsSerial_ = 0;
    StatTileModel lastBackup_;
    StatTileModel registration_;
    bool showsPhotosTile_ = false;
    StatTileModel photosTile_;
    PhotosNoticeModel notices_;
    ActivityCard activityCard_ = ActivityCard::None;
    RecentFilesModel recentFiles_;
    PacedUpdate pacedThroughput_;
    PacedUpdate pacedRecentFiles_;
    PhotosStatusFollower statusFollower_;
    app::AccountState::RegistrationKind seenRegistration_;
};

}  // namespace quillborn::ui
