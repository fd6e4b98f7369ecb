#include "ui/photos/photos_settings_view_model.h"

#include "ui/components/photos_refresh.h"
#include "ui/photos/photos_switch.h"

namespace quillborn::ui {

PhotosSettingsViewModel::PhotosSettingsViewModel(app::DaemonManager& manager, PhotosScreenOptions options,
                                                 QObject* parent)
    : QObject(parent),
      manager_(manager),
      options_(std::move(options)),
      access_(options_.photoAccessFile),
      accessStatus_(access_.status()) {
    notices_.setAccess(&access_);
    connect(&access_, &PhotoAccessRequest::statusChanged, this, [this] {
        accessStatus_ = access_.status();
        refresh();
    });
    connect(&manager_.photos(), &app::PhotosState::settingsChanged, this, &PhotosSettingsViewModel::refresh);
    connect(&manager_.photos(), &app::PhotosState::statusChanged, this, &PhotosSettingsViewModel::refresh);
    refresh();
}

void PhotosSettingsViewModel::refresh() {
    PhotosSettingsSection section = photosSettingsSection(
        manager_.daemonPhotosSettings(), manager_.daemonPhotosStatus(), accessStatus_, options_.now().toLocalTime());
    QList<PhotosNoticeSpec> notices;
    if (section.content == PhotosSettingsSection::Content::Denied) {
        notices.append({.kind = PhotosNoticeKind::Denied});
    } else if (section.showsLimitedNotice) {
        notices.append({.kind = PhotosNoticeKind::Limited});
    }
    notices_.replace(std::move(notices));
    if (section == section_) {
        return;
    }
    section_ = std::move(section);
    emit sectionChanged();
}

void PhotosSettingsViewModel::appear() {
    accessStatus_ = access_.status();
    refresh();
    loadPhotosSettingsThenStatus(manager_);
}

void PhotosSettingsViewModel::setPhotosEnabled(bool enabled) {
    if (!enabled) {
        switchPhotosOff(manager_, false);
        return;
    }
    switchPhotosOn(
        manager_, access_, this,
        [this](PhotoAccessStatus status) {
            accessStatus_ = status;
            refresh();
        },
        false);
}

void PhotosSettingsViewModel::setIncludeHidden(bool include) {
    changePhotosSettings(manager_, [include](PhotosSettingsDTO& settings) { settings.includeHidden = include; });
}

void PhotosSettingsViewModel::setIcloudMode(const QString& mode) {
    changePhotosSettings(manager_, [mode](PhotosSettingsDTO& settings) { settings.icloudMode = mode; });
}

}  // namespace quillborn::ui
