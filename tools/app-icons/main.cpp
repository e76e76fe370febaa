// app-icons FOLDER NAME: the program icon in the desktop's hicolor sizes, drawn from its
// SVG source at each size, as FOLDER/<size>x<size>/apps/NAME.png. Run by the build.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "ui/artwork/artwork.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: app-icons FOLDER NAME\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = root.filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString file = folder + '/' + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !velora::ui::artwork::appIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "app-icons: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
