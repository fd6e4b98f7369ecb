#pragma once

// The folder chooser's dialog: Qt's own widget dialog, not the Qt Quick one,
// because that one cannot make a new folder and its texts are not translated
// to Swedish. It opens in the home folder unless told otherwise, shows
// folders only, and its buttons speak the screens' language
// (FolderChooser.qml wraps it for the screens).

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QUrl>

class QFileDialog;

namespace quillborn::ui {

class WidgetFolderDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER title_ NOTIFY settingsChanged)
    // A file: URL; empty: the home folder.
    Q_PROPERTY(QUrl startFolder MEMBER startFolder_ NOTIFY settingsChanged)
    // The choosing button's text; empty: "Välj".
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel_ NOTIFY settingsChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
public:
    using QObject::QObject;
    ~WidgetFolderDialog() override;

    bool visible() const { return !dialog_.isNull(); }
    // Opens the dialog and returns at once; chosen() follows a choice.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

    // Where the dialog starts for `startFolder` (home when empty or gone).
    static QString startPath(const QUrl& startFolder);

signals:
    void chosen(const QUrl& folder);
    void settingsChanged();
    void visibleChanged();

private:
    QString title_;
    QUrl startFolder_;
    QString acceptLabel_;
    QPointer<QFileDialog> dialog_;
};

}  // namespace quillborn::ui
