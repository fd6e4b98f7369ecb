#include "ui/onboarding/folder_step_view_model.h"

#include "core/shared_task.h"

namespace quillborn::ui {

namespace {

// Not tied to the step: it goes when the mark is set. The flag follows the
// commit whatever happened there; a refused folder has left its words in
// the selection error by then. `client` is a slice of the client that
// carries `settings`: while it is there, so are they.
QCoro::Task<void> commitThenConfirm(QPointer<QObject> client, app::SettingsCommands& settings,
                                    QPointer<FolderPicker> picker) {
    if (picker) {
        co_await picker->commit();
    }
    if (client) {
        // Setting the mark drops the step and with it the tree, whose commit
        // is still on the stack here: the mark is set once that has unwound,
        // unless the client went meanwhile.
        QMetaObject::invokeMethod(
            client, [target = &settings] { target->setOnboardingFoldersConfirmed(true); }, Qt::QueuedConnection);
    }
}

}  // namespace

FolderStepViewModel::FolderStepViewModel(app::SelectionsState& selections, app::PhotosState& photos,
                                         app::SelectionCommands& selectionCommands, app::RunCommands& runCommands,
                                         app::PhotosCommands& photosCommands, app::SettingsCommands& settingsCommands,
                                         QObject* parent)
    : QObject(parent),
      selections_(selections),
      photos_(photos),
      selectionCommands_(selectionCommands),
      runCommands_(runCommands),
      photosCommands_(photosCommands),
      settingsCommands_(settingsCommands),
      log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")) {
    connect(&photos_, &app::PhotosState::settingsChanged, this, &FolderStepViewModel::updateFooter);
    connect(&selections_, &app::SelectionsState::selectionErrorChanged, this,
            &FolderStepViewModel::selectionErrorChanged);
    footer_ = folderStepFooter(0, photos_.enabled());
    fireAndForget(loadOnAppear(), log_, QStringLiteral("Folder step loads"));
}

void FolderStepViewModel::setPicker(FolderPicker* picker) {
    if (picker_ == picker) {
        return;
    }
    if (picker_) {
        disconnect(picker_, nullptr, this, nullptr);
    }
    picker_ = picker;
    if (picker_) {
        connect(picker_, &FolderPicker::selectedCountChanged, this, &FolderStepViewModel::updateFooter);
    }
    emit pickerChanged();
    updateFooter();
}

void FolderStepViewModel::setShowHidden(bool show) {
    if (showHidden_ == show) {
        return;
    }
    showHidden_ = show;
    emit showHiddenChanged();
}

void FolderStepViewModel::continueGuide() {
    fireAndForget(commitThenConfirm(QPointer<QObject>(&selections_), settingsCommands_, picker_), log_,
                  QStringLiteral("Folder step commit"));
}

void FolderStepViewModel::dismissSelectionError() {
    selectionCommands_.setSelectionError(std::nullopt);
}

void FolderStepViewModel::updateFooter() {
    FolderStepFooter footer = folderStepFooter(picker_ ? picker_->selectedCount() : 0, photos_.enabled());
    if (footer == footer_) {
        return;
    }
    footer_ = std::move(footer);
    emit footerChanged();
}

// Stops when the step goes while it waits.
QCoro::Task<void> FolderStepViewModel::loadOnAppear() {
    QPointer<FolderStepViewModel> self(this);
    co_await runCommands_.refreshBackupPolicyInfo();
    if (self) {
        co_await photosCommands_.getPhotosSettings();
    }
}

}  // namespace quillborn::ui
