/*
 * Declares a stateless QML singleton through which QML gets a photo notice's content as a value.
 * The invokable's types carry their full namespace because moc records them as written.
 */
#pragma once

#include "ui/components/photos_notice.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

// The notices' contents for QML (photos_notice.h).
class Notices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Notices(QObject* parent = nullptr);

    Q_INVOKABLE quillborn::ui::NoticeContent photos(quillborn::ui::PhotosNotices::Kind kind, int count,
                                                    bool includesUploadFailures, bool listAvailable) const;
};

}  // namespace quillborn::ui
