// Renders the application's icon drawing into a square PNG of the given
// size with Qt's own SVG renderer, so that every size a panel asks for comes
// from the one drawing.
//
//   lumenkite-render-icon <drawing.svg> <size> <out.png>

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: lumenkite-render-icon <drawing.svg> <size> <out.png>\n", stderr);
        return 2;
    }
    QSvgRenderer drawing{QString::fromLocal8Bit(argv[1])};
    bool number = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&number);
    if (!drawing.isValid() || !number || size <= 0) {
        std::fprintf(stderr, "lumenkite-render-icon: cannot render %s at %s pixels\n", argv[1],
                     argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing.render(&painter);
    painter.end();
    // Straight alpha, as PNG stores it; written without a time stamp, so
    // the same drawing gives the same bytes.
    if (!image.convertToFormat(QImage::Format_ARGB32)
             .save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "lumenkite-render-icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
