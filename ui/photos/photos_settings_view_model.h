#pragma once

// The Photos part of the Settings tab: the switch (with the access
// request), hidden photos, what to do with originals only in the cloud, the
// notes, the access pill and notice, and a status line. Every change is
// shown at once and put back when the service could not be told
// (PhotosCommands::setPhotosSettings). It reads the Photos slice and sends
// Photos commands.

#include "app/commands.h"
#include "app/photos_state.h"
#include "ui/components/photo_access.h"
#include "ui/components/photos_notice_list.h"
#include "ui/photos/photos_card.h"
#include "ui/photos/photos_card_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class PhotosSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes it from the application's state.")
    Q_PROPERTY(bool enabled READ enabled NOTIFY sectionChanged)
    Q_PROPERTY(bool showsPill READ showsPill NOTIFY sectionChanged)
    Q_PROPERTY(QString pillText READ pillText NOTIFY sectionChanged)
    Q_PROPERTY(QString pillSymbol READ pillSymbol NOTIFY sectionChanged)
    Q_PROPERTY(int pillTone READ pillTone NOTIFY sectionChanged)
    Q_PROPERTY(quillborn::ui::PhotosSettingsViewModel::Content content READ content NOTIFY sectionChanged)
    Q_PROPERTY(bool includeHidden READ includeHidden NOTIFY sectionChanged)
    Q_PROPERTY(QString icloudMode READ icloudMode NOTIFY sectionChanged)
    Q_PROPERTY(QString icloudExplanation READ icloudExplanation NOTIFY sectionChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY sectionChanged)
    // The denied notice, or the limited one above the options.
    Q_PROPERTY(quillborn::ui::PhotosNoticeModel* notices READ notices CONSTANT)
    Q_PROPERTY(quillborn::ui::PhotoAccessRequest* access READ access CONSTANT)
public:
    enum class Content { Nothing, Denied, Options };
    Q_ENUM(Content)

    PhotosSettingsViewModel(app::PhotosState& photos, app::PhotosCommands& commands, PhotosScreenOptions options = {},
                            QObject* parent = nullptr);

    const PhotosSettingsSection& section() const { return section_; }
    bool enabled() const { return section_.enabled; }
    bool showsPill() const { return section_.pill.visible; }
    QString pillText() const { return section_.pill.text; }
    QString pillSymbol() const { return section_.pill.symbol; }
    int pillTone() const { return section_.pill.tone; }
    Content content() const { return static_cast<Content>(section_.content); }
    bool includeHidden() const { return section_.includeHidden; }
    QString icloudMode() const { return section_.icloudMode; }
    QString icloudExplanation() const { return section_.icloudExplanation; }
    QString statusLine() const { return section_.statusLine; }
    PhotosNoticeModel* notices() { return &notices_; }
    PhotoAccessRequest* access() { return &access_; }

    Q_INVOKABLE void appear();
    Q_INVOKABLE void setPhotosEnabled(bool enabled);
    Q_INVOKABLE void setIncludeHidden(bool include);
    // "download" or "skip".
    Q_INVOKABLE void setIcloudMode(const QString& mode);
    Q_INVOKABLE void refresh();

signals:
    void sectionChanged();

private:
    app::PhotosState& photos_;
    app::PhotosCommands& commands_;
    PhotosScreenOptions options_;
    PhotoAccessRequest access_;
    PhotoAccessStatus accessStatus_;
    PhotosSettingsSection section_;
    PhotosNoticeModel notices_;
};

}  // namespace quillborn::ui
