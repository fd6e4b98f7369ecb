/*
 * Keeps one derived section of the Photos settings in step with the shown settings, the backup
 * status and the cached photo access. A change in any of them leads to refresh, which rebuilds the
 * section and its notices. The setters send commands through the shared switch functions and take
 * the new values back through the state's signals.
 */
#include "ui/photos/photos_settings_view_model.h"

#include "ui/components/photos_refresh.h"
#include "ui/photos/photos_switch.h"

namespace quillborn::ui {

// The member order matters: access_ is built from options_, and accessStatus_ is read from
// access_, so each must be declared after the one it uses.
PhotosSettingsViewModel::PhotosSettingsViewModel(app::PhotosState& photos, app::PhotosCommands& commands,
                                                 PhotosScreenOptions options, QObject* parent)
    : QObject(parent),
      photos_(photos),
      commands_(commands),
      options_(std::move(options)),
      access_(options_.photoAccessFile),
      accessStatus_(access_.status()) {
    notices_.setAccess(&access_);
    connect(&access_, &PhotoAccessRequest::statusChanged, this, [this] {
        accessStatus_ = access_.status();
        refresh();
    });
    connect(&photos_, &app::PhotosState::settingsChanged, this, &PhotosSettingsViewModel::refresh);
    connect(&photos_, &app::PhotosState::statusChanged, this, &PhotosSettingsViewModel::refresh);
    refresh();
}

void PhotosSettingsViewModel::refresh() {
    PhotosSettingsSection section =
        photosSettingsSection(photos_.settings(), photos_.status(), accessStatus_, options_.now().toLocalTime());
    QList<PhotosNoticeSpec> notices;
    if (section.content == PhotosSettingsSection::Content::Denied) {
        notices.append({.kind = PhotosNoticeKind::Denied});
    } else if (section.showsLimitedNotice) {
        notices.append({.kind = PhotosNoticeKind::Limited});
    }
    // The notices are replaced on every refresh, even when the section is unchanged and the return
    // below skips the signal.
    notices_.replace(std::move(notices));
    if (section == section_) {
        return;
    }
    section_ = std::move(section);
    emit sectionChanged();
}

void PhotosSettingsViewModel::appear() {
    // Read again before the load commands go out, so the section fits the current access without
    // waiting for the service.
    accessStatus_ = access_.status();
    refresh();
    loadPhotosSettingsThenStatus(commands_, *this);
}

void PhotosSettingsViewModel::setPhotosEnabled(bool enabled) {
    if (!enabled) {
        // Turning off from here leaves a running pass alone.
        switchPhotosOff(photos_, commands_, false);
        return;
    }
    switchPhotosOn(
        photos_, commands_, access_, this,
        [this](PhotoAccessStatus status) {
            accessStatus_ = status;
            refresh();
        },
        false);
}

void PhotosSettingsViewModel::setIncludeHidden(bool include) {
    changePhotosSettings(photos_, commands_,
                         [include](PhotosSettingsDTO& settings) { settings.includeHidden = include; });
}

void PhotosSettingsViewModel::setIcloudMode(const QString& mode) {
    changePhotosSettings(photos_, commands_, [mode](PhotosSettingsDTO& settings) { settings.icloudMode = mode; });
}

}  // namespace quillborn::ui
