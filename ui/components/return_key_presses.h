#pragma once

// Return and Enter press the focused button, as Space does. Qt Quick's
// controls answer only Space on Linux, while desktop users (and the sheets'
// "Stäng" or "Tillåt", which hold the focus when they open) expect Return to
// work too. Installed once on the application, it turns Return and Enter on
// a focused, enabled push button into Space, so the button's own key
// handling clicks it. On a switch or check box Return goes on to the
// screen's default button.

#include <QObject>

namespace quillborn::ui {

class ReturnKeyPresses : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Filters every key event of the application from now on.
    void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quillborn::ui
