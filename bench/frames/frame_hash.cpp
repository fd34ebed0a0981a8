// Prints one line per PNG frame named on the command line: the file's base
// name and the SHA-256 of its pixels (RGB, 8 bits a channel, top row first).
// The hash follows the pixels alone, so a change of the PNG encoder's
// compression or filters leaves it as it is.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull()) {
            std::fprintf(stderr, "frame_hash: cannot read %s\n", argv[i]);
            ++failures;
            continue;
        }
        image = image.convertToFormat(QImage::Format_RGB888);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const qsizetype rowBytes = (qsizetype)image.width() * 3;
        for (int y = 0; y < image.height(); ++y)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes));
        std::printf("%s %dx%d %s\n", QFileInfo(QString::fromLocal8Bit(argv[i])).completeBaseName().toUtf8().constData(),
                    image.width(), image.height(), hash.result().toHex().constData());
    }
    return failures ? 1 : 0;
}
