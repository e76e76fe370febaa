// How long a change of tab keeps the listener waiting: from the press on the tab strip to
// the end of the window's repaint that shows the new panel, the first time each panel is
// shown and again once all have been. The schedule and announcement tabs fetch their
// feed from the simulator after painting the panel, inside the same press, so both
// rounds include it.
//
// Usage: tab-switch-bench [rounds]   (QT_QPA_PLATFORM=offscreen, SDL_AUDIODRIVER=dummy
// unless set)

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "sim/demo.h"
#include "tools/sim_window.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    velora::sim::preferOffscreen();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 3;

    velora::sim::Server server;
    velora::sim::World world(server);
    velora::sim::WindowEnvironment window(server, QStringLiteral("/tmp/diraz-velora"));
    if (!window.engine->init()) {
        std::fprintf(stderr, "no sound device\n");
        return 1;
    }

    velora::ui::TForm1 form(window.env);
    form.FormCreate();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window never showed\n");
        return 1;
    }
    form.repaint();
    std::printf("ms from the press to the new panel painted (tabs 2, 3 fetch their feed)\n");
    std::printf("%-8s %8s %8s %8s %8s %8s\n", "round", "tab 4", "tab 5", "tab 2", "tab 3", "tab 1");
    for (int round = 1; round <= rounds; ++round) {
        std::printf("%-8s", round == 1 ? "first" : "again");
        for (int tab : {4, 5, 2, 3, 1}) {
            QElapsedTimer t;
            t.start();
            QTest::mouseClick(form.tab, Qt::LeftButton, {}, QPoint(32 + 64 * (tab - 1), 20));
            form.repaint();
            std::printf(" %8.1f", static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::printf("\n");
    }
    return 0;
}
