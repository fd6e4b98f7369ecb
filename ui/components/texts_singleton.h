#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace quillborn::ui {

// Keyed texts for QML (texts.h): Texts.keyed("runLock.alertTitle", "Kan inte
// starta just nu"). A text that is its own key is qsTr("...") in QML.
class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Texts(QObject* parent = nullptr);

    Q_INVOKABLE QString keyed(const QString& key, const QString& fallback) const;
};

}  // namespace quillborn::ui
