#pragma once

// The check states and file-type symbols of the two folder trees (the local
// folders to back up, the server's files to restore), which share them;
// CheckMark.qml draws a check state.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace quillborn::ui {

namespace CheckMarks {
Q_NAMESPACE
QML_NAMED_ELEMENT(CheckState)

// A tree node's check mark: the node is selected, not selected, or a folder
// with some of what it holds selected.
enum class CheckState { Checked, Unchecked, Partial };
Q_ENUM_NS(CheckState)
}  // namespace CheckMarks

using CheckMarks::CheckState;

// Which tree asks: the local tree also tells applications and disk images
// apart; the server tree shows them as plain documents.
enum class FileTypeTable { LocalFiles, ServerFiles };

// The symbol beside a tree row's name: "folder.fill" for a folder, else by
// the name's extension (the text after its last dot, in any case):
// pictures "photo", videos "film", sound "music.note", PDF "doc.fill",
// archives "doc.zipper", for local files also "app" → "app.gift.fill" and
// "dmg" → "externaldrive"; anything else, or no extension, "doc".
QString fileTypeSymbol(const QString& name, bool isFolder, FileTypeTable table);

}  // namespace quillborn::ui
