/*
 * Sets up the desktop side in one constructor pass: names and icon, then the translator, then a
 * light palette that later colour-scheme signals replace. The translator and the scheme watcher
 * are members, so both work only while this object lives.
 */
#include "ui/shell/desktop_integration.h"

#include "core/log.h"
#include "ui/components/theme_palette.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>

namespace quillborn::ui {

namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("Launch")};
    return instance;
}

void usePalette(bool prefersDark) {
    QApplication::setPalette(controlsPalette(prefersDark ? ColorScheme::Dark : ColorScheme::Light));
}

}  // namespace

bool loadQtTranslations(QTranslator& translator, const QString& folder) {
    // The screens speak Swedish whatever the desktop's language, so Qt's own
    // texts do too.
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // The locale lookup falls back from longer names to shorter ones, so qt_sv.qm is found when
    // there is no qt_sv_SE.qm.
    return translator.load(QLocale(QLocale::Swedish, QLocale::Sweden), QStringLiteral("qt"), QStringLiteral("_"), from);
}

DesktopIntegration::DesktopIntegration(QApplication& application)
    : colorScheme_(std::make_unique<platform::DesktopColorScheme>()) {
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QGuiApplication::setWindowIcon(QIcon(QString::fromLatin1(kWindowIconResource)));
    if (loadQtTranslations(qtTranslator_)) {
        application.installTranslator(&qtTranslator_);
    } else {
        logger().info(QStringLiteral("Qt's Swedish translations are not installed; its dialogs speak English"));
    }
    // Light is the starting value. The connection comes before start(), so a preference reported
    // while starting already reaches usePalette.
    usePalette(false);
    QObject::connect(colorScheme_.get(), &platform::DesktopColorScheme::prefersDarkChanged, &application, &usePalette);
    colorScheme_->start();
}

DesktopIntegration::~DesktopIntegration() = default;

}  // namespace quillborn::ui
