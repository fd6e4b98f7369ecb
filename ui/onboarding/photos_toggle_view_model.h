#pragma once

// The guide's Photos card: the switch for backing up the whole photo
// library, as the service holds the setting. Switching on asks for access
// to the library when nobody was asked yet, then sends the settings
// whatever the answer; switching off only sends them. While the backup is
// on and access is refused, the card says so. The access is read when the
// card is made and at every switch-on.

#include "app/commands.h"
#include "app/photos_state.h"
#include "core/log.h"
#include "ui/components/photo_access.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class PhotosToggleViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("OnboardingScreens makes the guide's view models.")
    Q_PROPERTY(bool photosOn READ photosOn NOTIFY photosOnChanged)
    Q_PROPERTY(bool showsAccessNotice READ showsAccessNotice NOTIFY showsAccessNoticeChanged)
    // The question on screen while a switch-on waits for the user.
    Q_PROPERTY(quillborn::ui::PhotoAccessRequest* access READ access CONSTANT)
public:
    // `accessFile`: where the library access is kept (by default, the user's own).
    PhotosToggleViewModel(app::PhotosState& photos, app::PhotosCommands& commands, QString accessFile,
                          QObject* parent = nullptr);
    PhotosToggleViewModel(app::PhotosState& photos, app::PhotosCommands& commands, QObject* parent = nullptr);

    bool photosOn() const { return photos_.enabled(); }
    bool showsAccessNotice() const;
    PhotoAccessRequest* access() { return &access_; }

    // The switch's new value.
    Q_INVOKABLE void setPhotosEnabled(bool on);

signals:
    void photosOnChanged();
    void showsAccessNoticeChanged();

private:
    void setAccessStatus(PhotoAccessStatus status);
    void updateNotice();

    app::PhotosState& photos_;
    app::PhotosCommands& commands_;
    log::Logger log_;
    PhotoAccessRequest access_;
    PhotoAccessStatus accessStatus_;
    bool showsNotice_ = false;
};

}  // namespace quillborn::ui
