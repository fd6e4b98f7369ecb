/*
 * Maps symbol names to bundled SVG drawings through one fixed list. A name is looked up first,
 * only a listed name becomes a resource path, and the URL is made from that path, so an unknown
 * name stays empty at each stage.
 */
#include "ui/components/symbol_catalog.h"

#include <algorithm>

namespace quillborn::ui {

namespace {

// The leading colon marks a Qt resource path and symbolUrl builds on it; the closing slash is
// needed because the name is appended directly.
constexpr char kSymbolFolder[] = ":/quillborn/symbols/";

}  // namespace

// The list is built on the first call and then shared, so the returned reference stays valid until
// the program's static objects are destroyed.
const QStringList& symbolNames() {
    // Each has symbols/<name>.svg; keep the list sorted.
    static const QStringList names{
        QStringLiteral("app.gift.fill"),
        QStringLiteral("arrow.down.circle.fill"),
        QStringLiteral("arrow.down.doc"),
        QStringLiteral("arrow.triangle.2.circlepath"),
        QStringLiteral("arrow.up.circle.fill"),
        QStringLiteral("arrow.up.doc"),
        QStringLiteral("checkmark.circle"),
        QStringLiteral("checkmark.circle.fill"),
        QStringLiteral("checkmark.icloud"),
        QStringLiteral("checkmark.seal.fill"),
        QStringLiteral("checkmark.shield"),
        QStringLiteral("chevron.down"),
        QStringLiteral("chevron.right"),
        QStringLiteral("circle"),
        QStringLiteral("clock"),
        QStringLiteral("doc"),
        QStringLiteral("doc.fill"),
        QStringLiteral("doc.zipper"),
        QStringLiteral("ellipsis.circle"),
        QStringLiteral("exclamationmark"),
        QStringLiteral("exclamationmark.arrow.circlepath"),
        QStringLiteral("exclamationmark.icloud"),
        QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("externaldrive"),
        QStringLiteral("externaldrive.badge.checkmark"),
        QStringLiteral("externaldrive.badge.questionmark"),
        QStringLiteral("eye.fill"),
        QStringLiteral("film"),
        QStringLiteral("folder"),
        QStringLiteral("folder.badge.plus"),
        QStringLiteral("folder.fill"),
        QStringLiteral("gauge.with.dots.needle.33percent"),
        QStringLiteral("gearshape"),
        QStringLiteral("icloud.and.arrow.up"),
        QStringLiteral("icloud.slash.fill"),
        QStringLiteral("info.circle"),
        QStringLiteral("internaldrive"),
        QStringLiteral("laptopcomputer.and.arrow.down"),
        QStringLiteral("livephoto"),
        QStringLiteral("lock.fill"),
        QStringLiteral("minus.circle.fill"),
        QStringLiteral("music.note"),
        QStringLiteral("pause.circle"),
        QStringLiteral("pause.circle.fill"),
        QStringLiteral("person.crop.circle.badge.xmark"),
        QStringLiteral("photo"),
        QStringLiteral("photo.badge.exclamationmark"),
        QStringLiteral("photo.stack"),
        QStringLiteral("photo.stack.fill"),
        QStringLiteral("questionmark.bubble"),
        QStringLiteral("questionmark.circle"),
        QStringLiteral("rectangle.stack.fill"),
        QStringLiteral("shield.lefthalf.filled"),
        QStringLiteral("slider.horizontal.3"),
        QStringLiteral("trash"),
        QStringLiteral("trash.circle.fill"),
        QStringLiteral("trash.slash"),
        QStringLiteral("wifi.slash"),
        QStringLiteral("xmark"),
        QStringLiteral("xmark.circle"),
    };
    return names;
}

// The binary search relies on the list being in QString's own order, where a prefix comes first:
// "doc", "doc.fill", "doc.zipper". An entry out of place could be reported as unknown although it
// is listed. The match is exact and case-sensitive, and an empty name is not found.
bool isKnownSymbol(const QString& name) {
    const QStringList& names = symbolNames();
    return std::binary_search(names.cbegin(), names.cend(), name);
}

QString symbolResourcePath(const QString& name) {
    // Checking before joining keeps a name such as "../theme" from becoming a path outside the
    // symbol folder.
    if (!isKnownSymbol(name)) {
        return {};
    }
    return QLatin1String(kSymbolFolder) + name + QStringLiteral(".svg");
}

QUrl symbolUrl(const QString& name) {
    const QString path = symbolResourcePath(name);
    // "qrc" in front of ":/quillborn/symbols/photo.svg" gives the URL form. Without the empty
    // check, an unknown name would give the URL "qrc", which is not empty.
    return path.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc") + path);
}

}  // namespace quillborn::ui
