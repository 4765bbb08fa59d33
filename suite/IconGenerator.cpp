// korvid-icongen: draws the programs' icons into PNG files for installation.

#include "Artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvid-icongen OUTPUT-FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const struct {
        const char* name;
        suite::Artwork art;
    } programs[] = {{"org.korvid.drainhub", suite::Artwork::Launcher},
                    {"org.korvid.tunedrain", suite::Artwork::Music},
                    {"org.korvid.picdrain", suite::Artwork::Photo}};
    for (const int px : {48, 256}) {
        const QString folder = out + QStringLiteral("/%1x%1/apps").arg(px);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "ERROR: cannot create %s\n", qPrintable(folder));
            return 1;
        }
        for (const auto& program : programs) {
            const QString file =
                folder + QLatin1Char('/') + QString::fromLatin1(program.name) + QStringLiteral(".png");
            if (!suite::programIcon(program.art, px).save(file)) {
                std::fprintf(stderr, "ERROR: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
