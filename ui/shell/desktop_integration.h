#pragma once

// The program's place on the Linux desktop, set up once in main before any
// window: the name of its .desktop entry (so docks put the window under the
// launcher's entry), its window icon, Qt's own Swedish texts for standard
// buttons and dialogs, and the light or dark palette the desktop prefers,
// followed while the program runs.

#include "platform/desktop_color_scheme.h"

#include <QTranslator>
#include <memory>

class QApplication;

namespace quillborn::ui {

// The installed entry is <this>.desktop; its StartupWMClass is the program's
// name, which Qt gives its windows as their class.
inline constexpr char kDesktopFileName[] = "se.quillborn.QuillbornBackup";
inline constexpr char kWindowIconResource[] = ":/quillborn/shell/QuillbornCloud.svg";

// Loads Qt's Swedish catalogue (Debian's qt6-translations-l10n) into
// `translator` from Qt's translations folder or `folder` when given; false
// when there is none to load.
bool loadQtTranslations(QTranslator& translator, const QString& folder = {});

class DesktopIntegration {
public:
    explicit DesktopIntegration(QApplication& application);
    ~DesktopIntegration();
    DesktopIntegration(const DesktopIntegration&) = delete;
    DesktopIntegration& operator=(const DesktopIntegration&) = delete;

private:
    QTranslator qtTranslator_;
    std::unique_ptr<platform::DesktopColorScheme> colorScheme_;
};

}  // namespace quillborn::ui
