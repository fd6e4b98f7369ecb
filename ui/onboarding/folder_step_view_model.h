#pragma once

// The guide's folder step: the local tree (a FolderPicker the folder module
// makes), whether hidden entries show, the Photos choice as the service
// holds it, the bottom row, "Fortsätt", and the alert of a folder the
// service refused.
//
// Appearing asks for the retention policy and then the Photos settings.
// "Fortsätt" sends the ticks and, once that returns whatever its outcome,
// marks the step confirmed; that work outlives the step, which goes as soon
// as the mark is set.

#include "app/commands.h"
#include "app/photos_state.h"
#include "app/selections_state.h"
#include "core/log.h"
#include "ui/components/folder_picker.h"
#include "ui/onboarding/guide_presenters.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

namespace quillborn::ui {

class FolderStepViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("OnboardingScreens makes the guide's view models.")
    // Set by the view once the tree is made; none: nothing is ticked.
    Q_PROPERTY(quillborn::ui::FolderPicker* picker READ picker WRITE setPicker NOTIFY pickerChanged)
    // "Visa dolda"; starts off at every visit.
    Q_PROPERTY(bool showHidden READ showHidden WRITE setShowHidden NOTIFY showHiddenChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY footerChanged)
    Q_PROPERTY(bool hasChoice READ hasChoice NOTIFY footerChanged)
    Q_PROPERTY(bool showsPhotos READ showsPhotos NOTIFY footerChanged)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY footerChanged)
    // Empty: no alert. Verbatim.
    Q_PROPERTY(QString selectionError READ selectionError NOTIFY selectionErrorChanged)
public:
    // Being made is the step's appearance.
    FolderStepViewModel(app::SelectionsState& selections, app::PhotosState& photos,
                        app::SelectionCommands& selectionCommands, app::RunCommands& runCommands,
                        app::PhotosCommands& photosCommands, app::SettingsCommands& settingsCommands,
                        QObject* parent = nullptr);

    FolderPicker* picker() const { return picker_; }
    void setPicker(FolderPicker* picker);
    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool show);
    QString countText() const { return footer_.countText; }
    bool hasChoice() const { return footer_.hasChoice; }
    bool showsPhotos() const { return footer_.showsPhotos; }
    bool continueEnabled() const { return footer_.continueEnabled; }
    QString selectionError() const { return selections_.selectionError(); }

    // "Fortsätt".
    Q_INVOKABLE void continueGuide();
    // The alert was closed, in any way.
    Q_INVOKABLE void dismissSelectionError();

signals:
    void pickerChanged();
    void showHiddenChanged();
    void footerChanged();
    void selectionErrorChanged();

private:
    void updateFooter();
    QCoro::Task<void> loadOnAppear();

    app::SelectionsState& selections_;
    app::PhotosState& photos_;
    app::SelectionCommands& selectionCommands_;
    app::RunCommands& runCommands_;
    app::PhotosCommands& photosCommands_;
    app::SettingsCommands& settingsCommands_;
    log::Logger log_;
    QPointer<FolderPicker> picker_;
    bool showHidden_ = false;
    FolderStepFooter footer_;
};

}  // namespace quillborn::ui
