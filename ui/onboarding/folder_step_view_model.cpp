#include "ui/onboarding/folder_step_view_model.h"

#include "core/shared_task.h"

namespace quillborn::ui {

namespace {

// Not tied to the step: it goes when the mark is set. The flag follows the
// commit whatever happened there; a refused folder has left its words in
// the selection error by then.
QCoro::Task<void> commitThenConfirm(QPointer<app::DaemonManager> manager, QPointer<FolderPicker> picker) {
    if (picker) {
        co_await picker->commit();
    }
    if (manager) {
        // Setting the mark drops the step and with it the tree, whose commit
        // is still on the stack here: the mark is set once that has unwound.
        QMetaObject::invokeMethod(
            manager, [manager] { manager->setOnboardingFoldersConfirmed(true); }, Qt::QueuedConnection);
    }
}

}  // namespace

FolderStepViewModel::FolderStepViewModel(app::DaemonManager& manager, QObject* parent)
    : QObject(parent), manager_(manager), log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")) {
    connect(&manager_.photos(), &app::PhotosState::settingsChanged, this, &FolderStepViewModel::updateFooter);
    connect(&manager_.selections(), &app::SelectionsState::selectionErrorChanged, this,
            &FolderStepViewModel::selectionErrorChanged);
    footer_ = folderStepFooter(0, manager_.photos().enabled());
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
    fireAndForget(commitThenConfirm(QPointer<app::DaemonManager>(&manager_), picker_), log_,
                  QStringLiteral("Folder step commit"));
}

void FolderStepViewModel::dismissSelectionError() {
    manager_.setSelectionError(std::nullopt);
}

void FolderStepViewModel::updateFooter() {
    FolderStepFooter footer = folderStepFooter(picker_ ? picker_->selectedCount() : 0, manager_.photos().enabled());
    if (footer == footer_) {
        return;
    }
    footer_ = std::move(footer);
    emit footerChanged();
}

// Stops when the step goes while it waits.
QCoro::Task<void> FolderStepViewModel::loadOnAppear() {
    QPointer<FolderStepViewModel> self(this);
    QPointer<app::DaemonManager> manager(&manager_);
    co_await manager->refreshBackupPolicyInfo();
    if (self && manager) {
        co_await manager->getPhotosSettings();
    }
}

}  // namespace quillborn::ui
