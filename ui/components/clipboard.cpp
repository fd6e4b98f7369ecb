/*
 * Puts a text on the system clipboard, first clearing it and then handing over a new plain-text
 * QMimeData, which the clipboard owns from then on.
 */
#include "ui/components/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quillborn::ui {

void copyPlainText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data);
}

}  // namespace quillborn::ui
