#pragma once

// The local folder tree as another screen hosts it (the first-run guide's
// folder step): how many paths are ticked, and a way to send the ticks to
// the service. The folder module makes the tree and its view
// (FolderPickerView); the host only counts and commits.

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>

namespace quillborn::ui {

class FolderPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The folder module makes the tree.")
    // Paths ticked, sent or not.
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
public:
    using QObject::QObject;

    virtual int selectedCount() const { return 0; }
    // Sends the ticks not yet sent and returns once the service's list is
    // back; never throws. A call while one runs returns at once.
    virtual QCoro::Task<void> commit() { co_return; }

signals:
    void selectedCountChanged();
};

}  // namespace quillborn::ui
