/*
 * Turns the Photos slice and the activity state into properties for QML, and user actions into
 * commands. Most getters read the shared state afresh, so the constructor's connections have to
 * announce each change; only the album list, the chosen folder and the blocked message are kept
 * here. Commands run detached, and their effects come back through the state's signals, except for
 * a refused start, which comes back as the command's result.
 */
#include "ui/photos/photos_restore_view_model.h"

#include "core/shared_task.h"
#include "ui/components/byte_count_format.h"
#include "ui/components/texts.h"
#include "ui/photos/photos_card.h"

#include <QDir>
#include <QPointer>

namespace quillborn::ui {

namespace {
const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosRestore")};
    return instance;
}

enum Role { TitleRole = Qt::UserRole, CountRole };
}  // namespace

int PhotoAlbumsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is an album, and an album has no rows beneath it.
    return parent.isValid() ? 0 : int(albums_.size());
}

QVariant PhotoAlbumsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const PhotoAlbumSummaryDTO& album = albums_[index.row()];
    // A role other than these two gives an invalid QVariant, which views take as no data.
    return role == TitleRole   ? QVariant(album.title)
           : role == CountRole ? QVariant(photoCountText(album.count))
                               : QVariant();
}

QHash<int, QByteArray> PhotoAlbumsModel::roleNames() const {
    return {{TitleRole, "title"}, {CountRole, "countText"}};
}

void PhotoAlbumsModel::replace(QList<PhotoAlbumSummaryDTO> albums) {
    // A reset makes views rebuild their rows, so an equal list must not cause one.
    if (albums == albums_) {
        return;
    }
    beginResetModel();
    albums_ = std::move(albums);
    endResetModel();
}

PhotosRestoreViewModel::PhotosRestoreViewModel(app::PhotosState& photos, app::ActivityState& activity,
                                               app::PhotosCommands& commands, QObject* parent)
    : QObject(parent), photos_(photos), activity_(activity), commands_(commands) {
    connect(&photos_, &app::PhotosState::restorePreviewChanged, this, [this] {
        // The rows are replaced before previewChanged goes out, because albumCount reads them and
        // is announced by that signal.
        albums_.replace(photos_.hasRestorePreview() ? photos_.previewAlbums().items() : QList<PhotoAlbumSummaryDTO>());
        emit previewChanged();
    });
    // One signal covers running, startEnabled, backupActive and statusText, as startEnabled alone
    // depends on all three sources.
    for (auto changed : {&app::ActivityState::photosRestoreRunChanged, &app::ActivityState::isBackupActiveChanged,
                         &app::ActivityState::isRestoreActiveChanged}) {
        connect(&activity_, changed, this, &PhotosRestoreViewModel::stateChanged);
    }
    // A preview loaded before this object was made sends no signal to it, so its albums are taken
    // now.
    if (photos_.hasRestorePreview()) {
        albums_.replace(photos_.previewAlbums().items());
    }
}

bool PhotosRestoreViewModel::hasPreview() const {
    return photos_.hasRestorePreview();
}

QString PhotosRestoreViewModel::previewSummary() const {
    const std::optional<PhotosRestorePreviewDTO>& preview = photos_.restorePreview();
    return preview ? photosPreviewSummary(*preview) : QString();
}

QString PhotosRestoreViewModel::previewSize() const {
    return photos_.hasRestorePreview() ? formatByteCount(photos_.previewFootprintBytes()) : QString();
}

int PhotosRestoreViewModel::albumCount() const {
    return albums_.rowCount();
}

QString PhotosRestoreViewModel::destinationName() const {
    return destinationPath_.isEmpty() ? QString() : QDir(destinationPath_).dirName();
}

bool PhotosRestoreViewModel::running() const {
    return activity_.photosRestoreRun().isMoving();
}

bool PhotosRestoreViewModel::startEnabled() const {
    return !destinationPath_.isEmpty() && !running() && !activity_.isBackupActive() && !activity_.isRestoreActive();
}

bool PhotosRestoreViewModel::backupActive() const {
    return activity_.isBackupActive();
}

QString PhotosRestoreViewModel::blockedCaption() const {
    return L("restore.blockedByBackup.caption",
             QStringLiteral("Säkerhetskopiering pågår — du kan återställa när den är klar."));
}

QString PhotosRestoreViewModel::statusText() const {
    const std::optional<PhotosRestoreStateDTO>& state = activity_.photosRestoreState();
    return state ? photosRestoreStatusText(*state) : QString();
}

void PhotosRestoreViewModel::appear() {
    fireAndForget(commands_.getPhotosRestorePreview(), logger(), QStringLiteral("getPhotosRestorePreview"));
}

void PhotosRestoreViewModel::chooseFolder(const QUrl& folder) {
    // The folder is fixed while a restore runs, so the name shown stays that of the running
    // export.
    if (!folder.isLocalFile() || running()) {
        return;
    }
    // Cleaned before the comparison, so "/a/Export/" and "/a/Export" count as the same folder and
    // the second choice emits nothing.
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (!QDir::isAbsolutePath(path) || path == destinationPath_) {
        return;
    }
    destinationPath_ = path;
    emit destinationChanged();
    // startEnabled depends on the folder but is announced by stateChanged, so destinationChanged
    // alone would leave the start button stale.
    emit stateChanged();
}

void PhotosRestoreViewModel::start() {
    if (destinationPath_.isEmpty()) {
        return;
    }
    // The coroutine captures nothing: its parameters are copied into its frame, while captures
    // would die with the lambda when start() returns.
    auto run = [](QPointer<PhotosRestoreViewModel> self, app::PhotosCommands* commands,
                  QString destination) -> QCoro::Task<void> {
        const std::optional<QString> refusal = co_await commands->startPhotosRestore(destination);
        // The view model may be gone after the wait. No refusal gives an empty message, which
        // clears one left by an earlier attempt.
        if (self) {
            self->setBlockedMessage(refusal.value_or(QString()));
        }
    };
    const QPointer<PhotosRestoreViewModel> self(this);
    const QString destination = destinationPath_;
    fireAndForget(run(self, &commands_, destination), logger(), QStringLiteral("startPhotosRestore"));
}

void PhotosRestoreViewModel::cancel() {
    fireAndForget(commands_.cancelPhotosRestore(), logger(), QStringLiteral("cancelPhotosRestore"));
}

void PhotosRestoreViewModel::dismissBlockedMessage() {
    setBlockedMessage(QString());
}

void PhotosRestoreViewModel::setBlockedMessage(QString message) {
    if (message != blockedMessage_) {
        blockedMessage_ = std::move(message);
        emit blockedMessageChanged();
    }
}

}  // namespace quillborn::ui
