/*
 * Checks the catalog against the bundled drawings in both directions: each listed name must render
 * to a plausible picture, and the SVG files in the resources must match the list exactly. Further
 * tests pin a sample of names in use and some that must be refused.
 */
#include "ui/components/symbol_catalog.h"

#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace quillborn::ui {
namespace {

// The share of a drawing's pixels that it covers at 32 by 32.
double coverage(const QString& path) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        // A negative share falls below the lower bound in the test, so an unreadable drawing fails
        // there without a separate check.
        return -1;
    }
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before alpha is counted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only pixels more than half opaque count, which leaves out faint antialiased edges.
            // Of 1024 pixels, the test's bounds of 0.05 and 0.9 admit 52 to 921.
            covered += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return covered / double(image.width() * image.height());
}

TEST(SymbolCatalog, EveryNameHasADrawingThatDrawsSomething) {
    ASSERT_FALSE(symbolNames().isEmpty());
    for (const QString& name : symbolNames()) {
        const QString path = symbolResourcePath(name);
        ASSERT_FALSE(path.isEmpty()) << name.toStdString();
        const double covered = coverage(path);
        // A blank or solid square is a broken drawing, not a symbol.
        EXPECT_GT(covered, 0.05) << name.toStdString();
        EXPECT_LT(covered, 0.9) << name.toStdString();
        EXPECT_EQ(symbolUrl(name).toString(), QStringLiteral("qrc") + path);
    }
}

TEST(SymbolCatalog, EveryBundledDrawingIsListedOnceInOrder) {
    QStringList files = QDir(QStringLiteral(":/quillborn/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (QString& file : files) {
        // Removes ".svg" before sorting, because the suffix changes the order: "doc.fill.svg"
        // sorts before "doc.svg", but "doc" before "doc.fill".
        file.chop(4);
    }
    files.sort();
    QStringList listed = symbolNames();
    EXPECT_EQ(listed, files);
    // Sorting and removing duplicates must change nothing; the binary search in isKnownSymbol
    // depends on that order.
    QStringList sorted = listed;
    sorted.sort();
    sorted.removeDuplicates();
    EXPECT_EQ(listed, sorted);
}

TEST(SymbolCatalog, TheNamesTheScreensUseAreAllThere) {
    // A sample across the screens: tree rows, status cards, notices, tabs.
    for (const char* name : {"folder.fill", "doc.zipper", "checkmark.circle.fill", "minus.circle.fill", "circle",
                             "arrow.triangle.2.circlepath", "exclamationmark.icloud", "wifi.slash", "photo.stack.fill",
                             "gauge.with.dots.needle.33percent", "externaldrive.badge.questionmark"}) {
        EXPECT_TRUE(isKnownSymbol(QString::fromLatin1(name))) << name;
    }
}

TEST(SymbolCatalog, UnknownNamesHaveNoDrawing) {
    EXPECT_FALSE(isKnownSymbol(QStringLiteral("photo.fill.nothing")));
    EXPECT_FALSE(isKnownSymbol(QString()));
    EXPECT_TRUE(symbolResourcePath(QStringLiteral("Photo")).isEmpty());
    EXPECT_TRUE(symbolUrl(QStringLiteral("../theme")).isEmpty());
}

}  // namespace
}  // namespace quillborn::ui
