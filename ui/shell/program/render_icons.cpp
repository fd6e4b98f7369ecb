// Draws the application's icon at the sizes the desktop's icon theme keeps,
// for installation: render_icons SVG OUTPUT-FOLDER SIZE...
// writes OUTPUT-FOLDER/<size>.png for each size.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program's own name is the first argument, so four means one size at least. Exit status 2
    // marks bad arguments, 1 a file that cannot be read or written.
    if (arguments.size() < 4) {
        std::fputs("usage: render_icons SVG OUTPUT-FOLDER SIZE...\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icons: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    const QDir output(arguments[2]);
    QDir().mkpath(output.path());
    for (const QString& argument : arguments.mid(3)) {
        bool ok = false;
        const int size = argument.toInt(&ok);
        // Text such as "48px" fails the conversion; 1 to 1024 pass. Sizes are checked one by one,
        // so "48 abc" writes 48.png before ending with 2.
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "render_icons: bad size %s\n", qPrintable(argument));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, which would show wherever the drawing leaves
        // gaps.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Painting must be finished before the image is saved.
        painter.end();
        const QString path = output.filePath(QStringLiteral("%1.png").arg(size));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
