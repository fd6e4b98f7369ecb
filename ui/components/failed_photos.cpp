/*
 * Holds the list of photos that failed to back up and turns each entry into texts, both for the
 * rows of a QML view and for the clipboard. The rows and the copied lines take name and kind from
 * the same two functions, so they agree. open() replaces the whole list at once.
 */
#include "ui/components/failed_photos.h"

#include "ui/components/clipboard.h"
#include "ui/components/number_format.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

QString failureKindLabel(const QString& kind) {
    if (kind == QLatin1String("readFailed")) {
        return L("photos.failure.readFailed", QStringLiteral("Kunde inte läsas från bildbiblioteket"));
    }
    if (kind == QLatin1String("uploadFailed")) {
        return L("photos.failure.uploadFailed", QStringLiteral("Uppladdningen misslyckades"));
    }
    return kind;
}

QString failedPhotoName(const app::PhotosFailureEntry& failure) {
    return failure.filename.value_or(failure.localIdentifier);
}

QString failedPhotosCopyText(const QList<app::PhotosFailureEntry>& failures) {
    QStringList lines;
    lines.reserve(failures.size());
    for (const app::PhotosFailureEntry& failure : failures) {
        lines.append(failedPhotoName(failure) + u'\t' + failureKindLabel(failure.kind) + u'\t' + failure.error);
    }
    return lines.join(u'\n');
}

namespace {
// Starting at Qt::UserRole keeps these roles clear of Qt's built-in ones.
enum Role { NameRole = Qt::UserRole, KindRole, PassesRole, ErrorRole, FirstFailedRole };
}  // namespace

int FailedPhotosModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(failures_.size());
}

QVariant FailedPhotosModel::data(const QModelIndex& index, int role) const {
    // Rejects an invalid or foreign index before its row is used to reach into the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const app::PhotosFailureEntry& failure = failures_[index.row()];
    switch (role) {
    case NameRole:
        return failedPhotoName(failure);
    case KindRole:
        return failureKindLabel(failure.kind);
    case PassesRole:
        // Only a missing count leaves the text empty; a count of 0 is still shown.
        return failure.consecutivePasses ? T("· %1 pass i rad").arg(*failure.consecutivePasses) : QString();
    case ErrorRole:
        return failure.error;
    case FirstFailedRole:
        // The day is taken in local time: 23:30 UTC on 31 January is 1 February one zone to the
        // east.
        return failure.firstFailedAt
                   ? T("Första felet %1").arg(formatShortDate(failure.firstFailedAt->toLocalTime().date()))
                   : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> FailedPhotosModel::roleNames() const {
    return {{NameRole, "name"},
            {KindRole, "kindLabel"},
            {PassesRole, "passesText"},
            {ErrorRole, "error"},
            {FirstFailedRole, "firstFailedText"}};
}

QString FailedPhotosModel::countText() const {
    return T("%1 bilder").arg(failures_.size());
}

void FailedPhotosModel::open(QDateTime date, QList<app::PhotosFailureEntry> failures) {
    // Compared before the move below, which replaces the old list and empties the argument.
    const bool countChanges = failures.size() != failures_.size();
    date_ = std::move(date);
    beginResetModel();
    failures_ = std::move(failures);
    endResetModel();
    // Sent after the reset, so that a binding reading count or countText gets the new list.
    if (countChanges) {
        emit countChanged();
    }
}

void FailedPhotosModel::copyAll() const {
    copyPlainText(failedPhotosCopyText(failures_));
}

}  // namespace quillborn::ui
