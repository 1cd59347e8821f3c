// xpm2png, run by the build: the programs' icons for the hicolor theme, made from their own
// square XPM art.
//
//     xpm2png ART.xpm NAME OUT_DIR SIZE...
//
// writes OUT_DIR/<SIZE>x<SIZE>/apps/NAME.png for every SIZE. The art is pixel art, so a size that
// is a whole multiple of the art's repeats every pixel and keeps its hard edges. Any other size is
// the art blown up the same way to at least twice that size, then averaged down to it: each pixel
// of the icon is then the share of the art it covers, which keeps the lines of the smaller icons
// even instead of dropping some of them.

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <optional>

namespace {

QImage scaledArt(const QImage& art, int sizePixels)
{
    const int artPixels = art.width();
    if (sizePixels % artPixels == 0)
        return art.scaled(sizePixels, sizePixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const int factor = (2 * sizePixels + artPixels - 1) / artPixels;
    const QImage blownUp =
        art.scaled(artPixels * factor, artPixels * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return blownUp.scaled(sizePixels, sizePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<int> sizeOf(const char* argument)
{
    bool ok = false;
    const int size = QString::fromLocal8Bit(argument).toInt(&ok);
    if (!ok || size <= 0 || size > 1024)
        return std::nullopt;
    return size;
}

// Averaging has to see the transparent pixels as transparent black, or their colour (whatever
// the XPM reader leaves under "None") would bleed into the edges of the drawing.
std::optional<QImage> loadArt(const char* path)
{
    QImage art(QString::fromLocal8Bit(path), "XPM");
    if (art.isNull() || art.width() != art.height()) {
        std::fprintf(stderr, "xpm2png: %s is no square XPM picture\n", path);
        return std::nullopt;
    }
    return art.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool writeIcon(const QImage& art, const QString& name, const QString& outDir, int sizePixels)
{
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(sizePixels);
    const QString path = folder + "/" + name + ".png";
    if (!QDir().mkpath(folder) || !scaledArt(art, sizePixels).save(path, "PNG")) {
        std::fprintf(stderr, "xpm2png: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: xpm2png ART.xpm NAME OUT_DIR SIZE...\n");
        return 2;
    }
    const std::optional<QImage> art = loadArt(argv[1]);
    if (!art)
        return 1;
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString outDir = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const std::optional<int> size = sizeOf(argv[i]);
        if (!size) {
            std::fprintf(stderr, "xpm2png: %s is no icon size\n", argv[i]);
            return 2;
        }
        if (!writeIcon(*art, name, outDir, *size))
            return 1;
    }
    return 0;
}
