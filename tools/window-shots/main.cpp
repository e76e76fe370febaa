// window-shots: pictures of the player's five panels, for people reviewing the window.
// Starts the station simulator in-process, brings the window up against it offscreen
// (no sound device needed), lets the start station play for a moment, then saves one
// PNG per tab, and the cover of the current title (which the window keeps outside its
// visible area) as cover.png.  Usage: window-shots [--2x] [folder]   (default ./window-shots)
// --2x shows the window at a device pixel ratio of 2, as on a HiDPI screen: the shots
// have twice the pixels each way.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

#include "service/cp1254.h"
#include "sim/demo.h"
#include "tools/sim_window.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    velora::sim::preferOffscreen();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (arguments.removeAll(QStringLiteral("--2x")) > 0) {
        qputenv("QT_SCALE_FACTOR", "2");
    }
    QApplication app(argc, argv);
    const QString folder = arguments.value(0, QStringLiteral("window-shots"));
    QDir().mkpath(folder);

    velora::sim::Server server;
    velora::sim::World world(server);

    velora::sim::WindowEnvironment window(server,
                                          QDir(folder).filePath(QStringLiteral("diraz-velora")));
    window.env.openAudioOutput = [engine = window.engine] {
        return engine->init() ? 0 : static_cast<int>(engine->lastError());
    };

    velora::ui::TForm1 form(window.env);
    if (!form.FormCreate()) {
        return 1;
    }
    form.showMainWindow();
    QTest::qWait(4000);  // the start station connects, buffers and fades in

    const char* names[] = {"1-yayin", "2-yayin-akisi", "3-duyurular", "4-mesaj", "5-iletisim"};
    for (int tab = 1; tab <= 5; ++tab) {
        form.tabMouseDown(Qt::LeftButton, (tab - 1) * 64 + 32, 20);
        QTest::qWait(tab == 2 || tab == 3 ? 1500 : 200);
        const QString file = QDir(folder).filePath(QStringLiteral("%1.png").arg(names[tab - 1]));
        form.grab().save(file);
        std::printf("%s\n", file.toLocal8Bit().constData());
    }
    if (!form.Image3->pixmap().isNull()) {
        const QString file = QDir(folder).filePath(QStringLiteral("cover.png"));
        form.Image3->pixmap().save(file);
        std::printf(
            "%s (%s)\n", file.toLocal8Bit().constData(),
            velora::service::cp1254::decodeUtf8OrCodePage(form.LastTitle).toUtf8().constData());
    }
    std::fflush(stdout);
    std::_Exit(0);  // runs and the sound output end with the process
}
