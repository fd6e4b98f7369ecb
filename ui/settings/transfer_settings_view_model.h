#pragma once

// The transfer block: the upload and download caps as sliders against the
// policy's maximum, and how many files move at once (1 to 5).
//
// A drag passes a hundred slider steps; only a step that changes the cap is
// stored and sent (one preferences write and one command each), and the same
// position again sends nothing.

#include "app/commands.h"
#include "app/settings_state.h"
#include "app/storage_state.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>

namespace quillborn::ui {

class TransferSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings tab makes it from the application's state.")
    Q_PROPERTY(double uploadPosition READ uploadPosition NOTIFY uploadChanged)
    Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY uploadChanged)
    Q_PROPERTY(double downloadPosition READ downloadPosition NOTIFY downloadChanged)
    Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY downloadChanged)
    Q_PROPERTY(double sliderStep READ sliderStep CONSTANT)
    Q_PROPERTY(QStringList concurrencyNames READ concurrencyNames CONSTANT)
    // -1 while the stored count is none of the choices.
    Q_PROPERTY(int concurrencyIndex READ concurrencyIndex NOTIFY concurrencyChanged)
public:
    TransferSettingsViewModel(const app::SettingsState& settings, const app::StorageState& storage,
                              app::SettingsCommands& commands, QObject* parent = nullptr);

    double uploadPosition() const;
    QString uploadLabel() const;
    double downloadPosition() const;
    QString downloadLabel() const;
    double sliderStep() const;
    QStringList concurrencyNames() const { return concurrencyNames_; }
    int concurrencyIndex() const;

    Q_INVOKABLE void moveUploadSlider(double position);
    Q_INVOKABLE void moveDownloadSlider(double position);
    Q_INVOKABLE void chooseConcurrency(int index);

signals:
    void uploadChanged();
    void downloadChanged();
    void concurrencyChanged();

private:
    const app::SettingsState& settings_;
    const app::StorageState& storage_;
    app::SettingsCommands& commands_;
    const QStringList concurrencyNames_;
};

}  // namespace quillborn::ui
