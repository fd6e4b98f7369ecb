/*
 * Turns the application's state into the tiles, cards and notices of the Overview. The constructor
 * ties state signals to update methods and then runs the updates once, so the values are right
 * before the first event. An update recomputes its part from the current state rather than from
 * the signal. Figures that move with a run's events pass through two PacedUpdate members, and the
 * selection count runs on the worker pool and comes back through a serial check.
 */
#include "ui/overview/overview_view_model.h"

#include "core/on_worker.h"
#include "core/shared_task.h"
#include "ui/components/rate_format.h"

#include <QPointer>

namespace quillborn::ui {

namespace {
const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("Dashboard")};
    return instance;
}
}  // namespace

// Members are initialised in declaration order: options_ takes over the moved argument first, and
// the later members read options_, not the parameter. Storing the registration kind here means a
// registration that is already ready does not count as a change.
OverviewViewModel::OverviewViewModel(OverviewState state, OverviewCommands commands, QThreadPool& workers,
                                     OverviewOptions options, QObject* parent)
    : QObject(parent),
      state_(state),
      photosCommands_(commands.photos),
      workers_(workers),
      options_(std::move(options)),
      access_(options_.photoAccessFile),
      photoAccess_(access_.status()),
      hero_(state.activity, state.selections, commands.runs, commands.restores, commands.photos, options_.now),
      history_(state.histories, state.photos, options_.now),
      unknownStorage_(),
      pacedThroughput_(options_.now, [this] { emit throughputChanged(); }),
      pacedRecentFiles_(options_.now, [this] { updateRecentFiles(); }),
      statusFollower_(state.activity, commands.photos),
      seenRegistration_(state.account.registrationKind()) {
    notices_.setAccess(&access_);
    connect(&access_, &PhotoAccessRequest::statusChanged, this, [this] {
        photoAccess_ = access_.status();
        updateNotice();
    });
    app::ActivityState& activity = state_.activity;
    connect(&activity, &app::ActivityState::throughputSamplesChanged, &pacedThroughput_, &PacedUpdate::request);
    connect(&activity, &app::ActivityState::totalBytesPerSecondChanged, &pacedThroughput_, &PacedUpdate::request);
    connect(&state_.storage, &app::StorageState::storageInfoChanged, this, &OverviewViewModel::updateStorage);
    // A backup run feeds both the last-backup tile and the choice of card; a restore, below, moves
    // just the card.
    connect(&activity, &app::ActivityState::backupRunChanged, this, [this] {
        updateTiles();
        updateActivityCard();
    });
    connect(&activity, &app::ActivityState::restoreRunChanged, this, &OverviewViewModel::updateActivityCard);
    connect(&activity, &app::ActivityState::photosBackupRunChanged, this, &OverviewViewModel::updateTiles);
    connect(&state_.account, &app::AccountState::registrationStateChanged, this, [this] {
        updateTiles();
        followRegistrationKind();
    });
    connect(&state_.photos, &app::PhotosState::settingsChanged, this, [this] {
        updateTiles();
        updateNotice();
    });
    connect(&state_.photos, &app::PhotosState::statusChanged, this, &OverviewViewModel::updateTiles);
    app::RecordListModelBase* selections = state_.selections.selectionsModel();
    connect(selections, &QAbstractItemModel::modelReset, this, &OverviewViewModel::countSelections);
    connect(selections, &QAbstractItemModel::dataChanged, this, &OverviewViewModel::countSelections);
    // A run's history entry can arrive after the run's own state change, so the count has to
    // trigger a new choice of card too.
    connect(&history_, &HistoryViewModel::countChanged, this, &OverviewViewModel::updateActivityCard);

    unknownStorage_.set(unknownStorageTile());
    updateStorage();
    updateTiles();
    updateNotice();
    updateActivityCard();
    countSelections();
}

const QList<double>& OverviewViewModel::throughputSamples() const {
    return state_.activity.throughputSamples();
}

QString OverviewViewModel::rateText() const {
    return formatBytesPerSecond(state_.activity.totalBytesPerSecond());
}

// Without storage info the tile is empty, which makes hasStorage() false. The comparison keeps an
// unchanged tile from signalling.
void OverviewViewModel::updateStorage() {
    std::optional<StorageTile> tile;
    if (const std::optional<app::StorageInfo>& info = state_.storage.storageInfo()) {
        tile = storageTile(*info);
    }
    if (tile != storage_) {
        storage_ = std::move(tile);
        emit storageChanged();
    }
}

void OverviewViewModel::updateTiles() {
    lastBackup_.set(lastBackupTile(state_.activity.backupState()));
    registration_.set(registrationTile(state_.account.registrationKind()));
    const std::optional<StatTile> photos =
        photosTile(state_.photos.enabled(), state_.activity.photosState(), state_.photos.status());
    // With no tile to show, the model keeps its last content. New content is set before
    // photosTileChanged, so a view that reveals the tile finds it filled.
    if (photos) {
        photosTile_.set(*photos);
    }
    if (photos.has_value() != showsPhotosTile_) {
        showsPhotosTile_ = photos.has_value();
        emit photosTileChanged();
    }
}

// The list is rebuilt whole, so a notice disappears once Photos is switched off or the access is
// neither refused nor limited.
void OverviewViewModel::updateNotice() {
    QList<PhotosNoticeSpec> notices;
    if (state_.photos.enabled()) {
        if (isRefused(photoAccess_)) {
            notices.append({.kind = PhotosNoticeKind::Denied});
        } else if (photoAccess_ == PhotoAccessStatus::limited) {
            notices.append({.kind = PhotosNoticeKind::Limited});
        }
    }
    notices_.replace(std::move(notices));
}

// A paced update may fire after the run has ended; the files shown last then stay as they are.
void OverviewViewModel::updateRecentFiles() {
    if (std::optional<RecentFilesCard> recent =
            activeRecentFilesCard(state_.activity.backupState(), state_.activity.restoreState())) {
        recentFiles_.set(std::move(*recent));
    }
}

// An active transfer's files take precedence over the history, and the history needs at least one
// row.
void OverviewViewModel::updateActivityCard() {
    ActivityCard card = ActivityCard::None;
    if (activeRecentFilesCard(state_.activity.backupState(), state_.activity.restoreState())) {
        card = ActivityCard::RecentFiles;
    } else if (history_.rowCount() > 0) {
        card = ActivityCard::History;
    }
    // The card's files move with every finished file; a card that appears
    // shows them at once.
    if (card == ActivityCard::RecentFiles && card == activityCard_) {
        pacedRecentFiles_.request();
    } else if (card == ActivityCard::RecentFiles) {
        // Runs updateRecentFiles() synchronously, so the files are in place before
        // activityCardChanged is emitted below.
        pacedRecentFiles_.now();
    }
    if (card != activityCard_) {
        if (card == ActivityCard::History) {
            history_.refresh();
        }
        activityCard_ = card;
        emit activityCardChanged();
    }
}

void OverviewViewModel::countSelections() {
    QStringList paths;
    for (const SelectionDTO& selection : state_.selections.selections().items()) {
        paths.append(selection.localPath);
    }
    // Counts may finish out of order. If count 1 ends after count 2 was started, its serial 1 no
    // longer matches 2 and its result is dropped.
    const quint64 serial = ++countsSerial_;
    // Named locals only: g++ 12 miscompiles temporaries with destructors
    // handed to a coroutine or built inside a co_await.
    auto run = [](QPointer<OverviewViewModel> self, QThreadPool* pool, QStringList paths,
                  quint64 serial) -> QCoro::Task<void> {
        // The paths are copied into the work, which runs on another thread. The ui:: qualifier
        // picks the free function over the member of the same name.
        const auto work = [paths](const std::atomic<bool>&) { return ui::countSelections(paths); };
        const CancellationToken none = CancellationToken::none();
        const SelectionCounts counts = co_await onWorker(*pool, work, none);
        // The null check comes first because the other two conditions read through self, which is
        // null if the view model was destroyed during the count.
        if (!self || serial != self->countsSerial_ || counts == self->counts_) {
            co_return;
        }
        self->counts_ = counts;
        emit self->selectionCountsChanged();
    };
    QThreadPool* pool = &workers_;
    const QPointer<OverviewViewModel> self(this);
    fireAndForget(run(self, pool, paths, serial), logger(), QStringLiteral("selection counts"));
}

// The access is read again before the notice is rebuilt, since updateNotice() looks at the stored
// copy.
void OverviewViewModel::appear() {
    photoAccess_ = access_.status();
    updateNotice();
    history_.refresh();
    loadPhotosSettingsThenStatus(photosCommands_, *this);
}

void OverviewViewModel::followRegistrationKind() {
    const app::AccountState::RegistrationKind kind = state_.account.registrationKind();
    if (kind == seenRegistration_) {
        return;
    }
    // Stored for any new kind, not just Ready, so that leaving Ready and coming back loads the
    // status again.
    seenRegistration_ = kind;
    if (kind == app::AccountState::RegistrationKind::Ready) {
        fireAndForget(photosCommands_.getPhotosStatus(), logger(), QStringLiteral("getPhotosStatus"));
    }
}

}  // namespace quillborn::ui
