/*
 * Keeps the status card in step with the app's state and turns the card's buttons into commands.
 * Any signal it listens to leads to one refresh, which reads all inputs again, builds a card and
 * compares it with the last one. Changes of the moving figures go through the pacer, other changes
 * are told at once. Commands run as coroutines that nobody waits for; their effect on the card
 * comes back through the state's signals.
 */
#include "ui/overview/status_hero_view_model.h"

#include "core/shared_task.h"

#include <QPointer>

namespace quillborn::ui {

namespace {
const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("StatusHeroCard")};
    return instance;
}

// The two cards differ only in the figures that move while a run goes on.
bool onlyFiguresDiffer(const HeroCard& a, const HeroCard& b) {
    // The moving texts and the progress are made equal first, so the comparison below sees just
    // the rest of the card.
    HeroCard figuresAligned = b;
    figuresAligned.title = a.title;
    figuresAligned.subtitle = a.subtitle;
    figuresAligned.progress = a.progress;
    // Progress appearing or vanishing changes what is shown: 0.4 to 0.5 is a figure, none to 0.1
    // is not.
    return a == figuresAligned && a.progress.has_value() == b.progress.has_value();
}
}  // namespace

// The pacer is built from the member now_, as the parameter has been moved from by then. That
// needs now_ to be declared before paced_, since members are built in the order of their
// declaration.
StatusHeroViewModel::StatusHeroViewModel(app::ActivityState& activity, app::SelectionsState& selections,
                                         app::RunCommands& runs, app::RestoreCommands& restores,
                                         app::PhotosCommands& photos, std::function<QDateTime()> now, QObject* parent)
    : QObject(parent),
      activity_(activity),
      selections_(selections),
      runs_(runs),
      restores_(restores),
      photos_(photos),
      now_(std::move(now)),
      paced_(now_, [this] { emit cardChanged(); }) {
    // Each input that refresh reads from the activity needs its signal here, or the card would go
    // stale until another one fires.
    for (auto changed :
         {&app::ActivityState::backupRunChanged, &app::ActivityState::restoreRunChanged,
          &app::ActivityState::photosBackupRunChanged, &app::ActivityState::backupBytesPerSecondChanged,
          &app::ActivityState::restoreBytesPerSecondChanged, &app::ActivityState::photosBytesPerSecondChanged,
          &app::ActivityState::isNetworkConnectedChanged, &app::ActivityState::isRestoreActiveChanged,
          &app::ActivityState::isServiceReachableChanged}) {
        connect(&activity, changed, this, &StatusHeroViewModel::refresh);
    }
    // Whether anything is selected depends on the number of items alone, so the count signal is
    // enough.
    connect(selections_.selectionsModel(), &app::RecordListModelBase::countChanged, this,
            &StatusHeroViewModel::refresh);
    // Fills the card from the present state, without waiting for a first signal.
    refresh();
}

void StatusHeroViewModel::refresh() {
    const app::ActivityState& activity = activity_;
    HeroCardInputs in;
    in.backup = activity.backupState();
    in.restore = activity.restoreState();
    in.photos = activity.photosState();
    in.hasSelections = !selections_.selections().items().isEmpty();
    in.isNetworkConnected = activity.isNetworkConnected();
    in.isRestoreActive = activity.isRestoreActive();
    in.serviceReachable = activity.isServiceReachable();
    in.backupBytesPerSecond = activity.backupBytesPerSecond();
    in.restoreBytesPerSecond = activity.restoreBytesPerSecond();
    in.photosBytesPerSecond = activity.photosBytesPerSecond();
    HeroCard card = heroCard(in, now_());
    if (card == card_) {
        return;
    }
    // Has to be worked out before card_ is overwritten by the move.
    const bool figuresOnly = onlyFiguresDiffer(card_, card);
    card_ = std::move(card);
    // card_ is already new here, so a view told later reads the newest figures, and several
    // requests within one interval lose nothing but their redraws.
    if (figuresOnly) {
        paced_.request();
    } else {
        paced_.now();
    }
}

void StatusHeroViewModel::launch(QCoro::Task<void> task, const char* what) {
    fireAndForget(std::move(task), logger(), QString::fromLatin1(what));
}

void StatusHeroViewModel::startBackup() {
    // The lambda captures nothing on purpose: its object is gone when startBackup returns, while
    // parameters are copied into the coroutine and live on across the co_await.
    auto run = [](QPointer<StatusHeroViewModel> self, app::RunCommands* runs) -> QCoro::Task<void> {
        const std::optional<QString> refusal = co_await runs->startBackup();
        // The view model may have been destroyed during the wait, which the QPointer shows as
        // null. A refusal equal to the message already shown is not signalled again.
        if (self && refusal && self->runLockMessage_ != *refusal) {
            self->runLockMessage_ = *refusal;
            emit self->runLockMessageChanged();
        }
    };
    const QPointer<StatusHeroViewModel> self(this);
    launch(run(self, &runs_), "startBackup");
}

void StatusHeroViewModel::pause() {
    // Decided by the card's action rather than by the runs, so the button acts on the run the card
    // is about. With neither action it does nothing.
    if (card_.action == HeroCard::Action::ControlRestore) {
        launch(restores_.pauseRestore(kPauseSeconds), "pauseRestore");
    } else if (card_.action == HeroCard::Action::ControlBackup) {
        launch(runs_.pauseBackup(kPauseSeconds), "pauseBackup");
    }
}

void StatusHeroViewModel::resume() {
    if (card_.action == HeroCard::Action::ControlRestore) {
        launch(restores_.resumeRestore(), "resumeRestore");
    } else if (card_.action == HeroCard::Action::ControlBackup) {
        launch(runs_.resumeBackup(), "resumeBackup");
    }
}

void StatusHeroViewModel::cancel() {
    switch (card_.action) {
    case HeroCard::Action::ControlRestore:
        return launch(restores_.cancelRestore(), "cancelRestore");
    case HeroCard::Action::ControlBackup:
        return launch(runs_.cancelBackup(), "cancelBackup");
    case HeroCard::Action::CancelPhotos:
        return launch(photos_.cancelPhotosBackup(), "cancelPhotosBackup");
    // Nothing is running in this state, so there is nothing to cancel.
    case HeroCard::Action::StartBackup:
        return;
    }
}

void StatusHeroViewModel::dismissRunLockMessage() {
    // Clearing an empty message would signal a change that did not happen.
    if (runLockMessage_.isEmpty()) {
        return;
    }
    runLockMessage_.clear();
    emit runLockMessageChanged();
}

}  // namespace quillborn::ui
