#pragma once

// The Photos backup card of the Backup tab: the switch (with the access
// request), the access pill, what a pass is doing, what a finished pass left
// behind, and the list of photos that keep failing. It keeps two values of
// its own: the access it last read and the failed-photos list it opened.
// appear() reads the access and loads the settings, then the status; a pass
// that ends done loads the status again. It reads the Photos slice and the
// Photos pass, and sends Photos commands.

#include "app/activity_state.h"
#include "app/commands.h"
#include "app/photos_state.h"
#include "ui/components/failed_photos.h"
#include "ui/components/photo_access.h"
#include "ui/components/photos_notice_list.h"
#include "ui/components/photos_refresh.h"
#include "ui/photos/photos_card.h"

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <functional>

namespace quillborn::ui {

struct PhotosScreenOptions {
    std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc;
    QString photoAccessFile = platform::PhotoAuthorizationFile::defaultPath();
};

class PhotosBackupCardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes it from the application's state.")
    Q_PROPERTY(bool enabled READ enabled NOTIFY cardChanged)
    Q_PROPERTY(bool showsPill READ showsPill NOTIFY cardChanged)
    Q_PROPERTY(QString pillText READ pillText NOTIFY cardChanged)
    Q_PROPERTY(QString pillSymbol READ pillSymbol NOTIFY cardChanged)
    Q_PROPERTY(int pillTone READ pillTone NOTIFY cardChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY cardChanged)
    Q_PROPERTY(bool showsOptions READ showsOptions NOTIFY cardChanged)
    Q_PROPERTY(bool showsCancel READ showsCancel NOTIFY cardChanged)
    Q_PROPERTY(quillborn::ui::PhotosBackupCardViewModel::Lower lower READ lower NOTIFY cardChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY cardChanged)
    Q_PROPERTY(double progress READ progress NOTIFY cardChanged)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY cardChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY cardChanged)
    Q_PROPERTY(quillborn::ui::PhotosNoticeModel* notices READ notices CONSTANT)
    Q_PROPERTY(quillborn::ui::FailedPhotosModel* failedPhotos READ failedPhotos CONSTANT)
    Q_PROPERTY(bool failedPhotosOpen READ failedPhotosOpen NOTIFY failedPhotosOpenChanged)
    Q_PROPERTY(quillborn::ui::PhotoAccessRequest* access READ access CONSTANT)
public:
    enum class Lower { None, Progress, Notices };
    Q_ENUM(Lower)

    PhotosBackupCardViewModel(app::PhotosState& photos, app::ActivityState& activity, app::PhotosCommands& commands,
                              PhotosScreenOptions options = {}, QObject* parent = nullptr);

    const PhotosCard& card() const { return card_; }
    bool enabled() const { return card_.enabled; }
    bool showsPill() const { return card_.pill.visible; }
    QString pillText() const { return card_.pill.text; }
    QString pillSymbol() const { return card_.pill.symbol; }
    int pillTone() const { return card_.pill.tone; }
    QString subtitle() const { return card_.subtitle; }
    bool showsOptions() const { return card_.showsOptions; }
    bool showsCancel() const { return card_.showsCancel; }
    Lower lower() const { return static_cast<Lower>(card_.lower); }
    bool hasProgress() const { return card_.progress.has_value(); }
    double progress() const { return card_.progress.value_or(0); }
    QString countsLine() const { return card_.countsLine; }
    QString rateText() const { return card_.rateText; }
    PhotosNoticeModel* notices() { return &notices_; }
    FailedPhotosModel* failedPhotos() { return &failedPhotos_; }
    bool failedPhotosOpen() const { return failedPhotosOpen_; }
    PhotoAccessRequest* access() { return &access_; }

    Q_INVOKABLE void appear();
    // The switch; returns at once.
    Q_INVOKABLE void setPhotosEnabled(bool enabled);
    Q_INVOKABLE void cancelPass();
    // "Visa bilder": the photos that keep failing, as they are now.
    Q_INVOKABLE void showFailedPhotos();
    Q_INVOKABLE void closeFailedPhotos();
    // "Alternativ": the host opens the settings.
    Q_INVOKABLE void openSettings() { emit openSettingsRequested(); }
    Q_INVOKABLE void refresh();

signals:
    void cardChanged();
    void failedPhotosOpenChanged();
    void openSettingsRequested();

private:
    void setAccess(PhotoAccessStatus status);

    app::PhotosState& photos_;
    app::ActivityState& activity_;
    app::PhotosCommands& commands_;
    PhotosScreenOptions options_;
    PhotoAccessRequest access_;
    PhotoAccessStatus accessStatus_;
    PhotosCard card_;
    PhotosNoticeModel notices_;
    FailedPhotosModel failedPhotos_;
    bool failedPhotosOpen_ = false;
    PhotosStatusFollower statusFollower_;
};

}  // namespace quillborn::ui
