#include "ui/components/photos_notice.h"

#include "core/log.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

PhotosNotice photosNotice(PhotosNotice::Kind kind, qint64 count, bool includesUploadFailures, bool hasListAction) {
    using Kind = PhotosNotice::Kind;
    PhotosNotice notice;
    notice.kind = kind;
    switch (kind) {
    case Kind::Denied:
        notice.symbol = QStringLiteral("lock.fill");
        notice.tone = Theme::Critical;
        notice.title = T("Quillborn har inte åtkomst till Bilder");
        notice.message =
            T("Ge åtkomst i Systeminställningar \u203a Integritet & säkerhet \u203a Bilder för att säkerhetskopiera "
              "biblioteket.");
        notice.showsSettingsLink = true;
        break;
    case Kind::Limited:
        notice.symbol = QStringLiteral("eye.fill");
        notice.tone = Theme::Caution;
        notice.title = T("Begränsad åtkomst till Bilder");
        notice.message = T("Bara de bilder du valt säkerhetskopieras. Ge full åtkomst för att säkra hela biblioteket.");
        break;
    case Kind::Skip:
        notice.symbol = QStringLiteral("icloud.slash.fill");
        notice.tone = Theme::Info;
        notice.title = T("%1 bilder hoppades över").arg(count);
        notice.message =
            T("Finns bara i iCloud. Aktivera nedladdning av moln-original i Alternativ för att säkra dem.");
        break;
    case Kind::Failed:
        notice.symbol = QStringLiteral("exclamationmark.triangle.fill");
        notice.tone = Theme::Caution;
        notice.title = T("%1 bilder kunde inte läsas").arg(count);
        notice.message = T("Tillfälliga läsfel. De tas med igen vid nästa säkerhetskopiering.");
        break;
    case Kind::PersistentFailed:
        notice.symbol = QStringLiteral("photo.badge.exclamationmark");
        notice.tone = Theme::Caution;
        notice.title = T("%1 bilder kan inte säkerhetskopieras").arg(count);
        notice.message = includesUploadFailures
                             ? T("De har misslyckats i flera säkerhetskopieringar i rad. Klicka på Visa bilder för "
                                 "detaljer per bild.")
                             : T("De har misslyckats i flera säkerhetskopieringar i rad. Öppna dem i Bilder-appen så "
                                 "hämtas originalen och de tas med igen.");
        notice.showsListButton = hasListAction;
        break;
    }
    return notice;
}

void openPhotosPrivacySettings() {
    static const log::Logger logger{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    logger.info(QStringLiteral("Photos privacy settings have no page on this system; nothing opened"));
}

namespace {
enum Role { SymbolRole = Qt::UserRole, ToneRole, TitleRole, MessageRole, SettingsLinkRole, ListButtonRole };
}  // namespace

int PhotosNoticeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(notices_.size());
}

QVariant PhotosNoticeModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const PhotosNotice& notice = notices_[index.row()];
    switch (role) {
    case SymbolRole:
        return notice.symbol;
    case ToneRole:
        return int(notice.tone);
    case TitleRole:
        return notice.title;
    case MessageRole:
        return notice.message;
    case SettingsLinkRole:
        return notice.showsSettingsLink;
    case ListButtonRole:
        return notice.showsListButton;
    default:
        return {};
    }
}

QHash<int, QByteArray> PhotosNoticeModel::roleNames() const {
    return {{SymbolRole, "symbol"},
            {ToneRole, "tone"},
            {TitleRole, "title"},
            {MessageRole, "message"},
            {SettingsLinkRole, "showsSettingsLink"},
            {ListButtonRole, "showsListButton"}};
}

void PhotosNoticeModel::replace(QList<PhotosNotice> notices) {
    if (notices == notices_) {
        return;
    }
    const bool countChanges = notices.size() != notices_.size();
    beginResetModel();
    notices_ = std::move(notices);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

}  // namespace quillborn::ui
