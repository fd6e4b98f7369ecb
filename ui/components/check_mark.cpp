/*
 * Chooses a symbol name for a file by its extension, from a fixed table searched in order. Folders
 * are settled first, and whatever matches no row gets the plain "doc".
 */
#include "ui/components/check_mark.h"

#include <array>

namespace quillborn::ui {

QString fileTypeSymbol(const QString& name, bool isFolder, FileTypeTable table) {
    if (isFolder) {
        return QStringLiteral("folder.fill");
    }
    // The extension of the last path component only: "a.b/README" has none.
    const QString lastComponent = name.section(QLatin1Char('/'), -1);
    // The last dot counts: "a.tar.gz" is looked up as "gz", and ".bashrc" as "bashrc", which has
    // no row.
    const qsizetype dot = lastComponent.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : lastComponent.mid(dot + 1).toLower();

    struct Row {
        const char* extension;
        const char* symbol;
        bool localOnly;
    };
    // The size must match the rows: with one row fewer, the last entry would be empty and match
    // names without an extension.
    static constexpr std::array<Row, 23> rows{{
        {"jpg", "photo", false},        {"jpeg", "photo", false},       {"png", "photo", false},
        {"gif", "photo", false},        {"heic", "photo", false},       {"webp", "photo", false},
        {"mp4", "film", false},         {"mov", "film", false},         {"avi", "film", false},
        {"mkv", "film", false},         {"mp3", "music.note", false},   {"aac", "music.note", false},
        {"wav", "music.note", false},   {"flac", "music.note", false},  {"m4a", "music.note", false},
        {"pdf", "doc.fill", false},     {"zip", "doc.zipper", false},   {"gz", "doc.zipper", false},
        {"tar", "doc.zipper", false},   {"rar", "doc.zipper", false},   {"7z", "doc.zipper", false},
        {"app", "app.gift.fill", true}, {"dmg", "externaldrive", true},
    }};
    for (const Row& row : rows) {
        // A local-only row is passed over for another table, so "app" then ends as "doc".
        if (extension == QLatin1String(row.extension) && (!row.localOnly || table == FileTypeTable::LocalFiles)) {
            return QString::fromLatin1(row.symbol);
        }
    }
    return QStringLiteral("doc");
}

}  // namespace quillborn::ui
