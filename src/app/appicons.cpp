// Renders the application's icon into the PNG sizes of the desktop's icon
// theme, for desktops and software centres that do not read SVG icons.
// Usage: vontaro_icons ICON.svg OUTPUT_FOLDER SIZE...; writes
// OUTPUT_FOLDER/SIZExSIZE.png for each size.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // Nothing is shown: the icons are drawn into images on any machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: vontaro_icons ICON.svg OUTPUT_FOLDER SIZE...\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "vontaro_icons: %s is not a readable SVG picture\n", qPrintable(arguments[1]));
        return 1;
    }
    const QDir output(arguments[2]);
    if (!output.mkpath(u"."_s)) {
        std::fprintf(stderr, "vontaro_icons: cannot make %s\n", qPrintable(arguments[2]));
        return 1;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool number = false;
        const int size = arguments[i].toInt(&number);
        if (!number || size < 1 || size > 4096) {
            std::fprintf(stderr, "vontaro_icons: %s is not an icon size\n", qPrintable(arguments[i]));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        const QString file = output.filePath(u"%1x%1.png"_s.arg(size));
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "vontaro_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
