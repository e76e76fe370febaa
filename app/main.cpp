// Program entry: one instance per user and executable name, the window, the message loop.
// Every way out ends with exit code 0 and gives the instance up.

#include <QApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/command_line.h"
#include "app/exit_cleanup.h"
#include "app/instance_lock.h"
#include "audio/engine/engine.h"
#include "desktop/mpris_service.h"
#include "desktop/now_playing.h"
#include "desktop/raise_running.h"
#include "desktop/title_notifier.h"
#include "playback/player_state.h"
#include "ui/desktop_services.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"

namespace {

// Boxes and shell go to stderr instead of the screen when VELORA_DIALOGS / VELORA_SHELL
// say "stderr" (scripted runs and end-to-end tests).
bool toStderr(const char* variable) {
    return qgetenv(variable) == "stderr";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // By default every thread that allocates gets a heap of its own, each keeping what its
    // thread freed: with a dozen threads that is about 2 MB of resident memory held for
    // nothing. Two heaps, shared by all threads, keep that memory in use while threads
    // still seldom wait for each other's allocations. Set before any thread starts.
    mallopt(M_ARENA_MAX, 2);
#endif
    if (const auto answered = velora::answerInformationOptions(argc, argv, stdout)) {
        return *answered;
    }
    velora::audio::nameApplication("Diraz Velora", VELORA_APP_ID);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(VELORA_APP_ID));

    velora::ui::MessageBoxDialogs boxDialogs;
    velora::ui::StderrDialogs stderrDialogs;
    velora::ui::DesktopShell desktopShell;
    velora::ui::StderrShell stderrShell;

    velora::ui::Environment env;
    env.hosts = velora::service::ServiceHosts::fromBuildAndEnvironment();
    env.userConfigFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/diraz-velora");
    // The name the program was started under decides its instance and title.
    env.executablePath = QCoreApplication::applicationDirPath() + '/' +
                         QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    env.dialogs = toStderr("VELORA_DIALOGS") ? static_cast<velora::ui::Dialogs*>(&stderrDialogs)
                                             : &boxDialogs;
    env.shell =
        toStderr("VELORA_SHELL") ? static_cast<velora::ui::Shell*>(&stderrShell) : &desktopShell;
    // A quit asked for during start-up takes effect once the message loop runs. It is
    // posted just before the loop starts: handlers that process pending events during
    // start-up would otherwise take it up while no loop is there to end.
    bool quitRequested = false;
    bool loopRunning = false;
    env.requestQuit = [&app, &quitRequested, &loopRunning] {
        quitRequested = true;
        if (loopRunning) {
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    };

    auto engine = std::make_shared<velora::audio::Engine>();
    // A paused station keeps recording up to two hours, in an unnamed file of the cache
    // folder that vanishes with the stream, however the program ends.
    engine->setTimeShift(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                             .append(QStringLiteral("/diraz-velora/timeshift"))
                             .toStdString(),
                         std::chrono::hours(2));
    env.audio = engine;
    env.openAudioOutput = [engine] {
        return engine->init(velora::audio::Engine::kDefaultRate)
                   ? 0
                   : static_cast<int>(engine->lastError());
    };
    env.nameAudioStream = [engine](const QString& station) {
        engine->setStreamName(station.toStdString());
    };

    velora::InstanceLock lock(velora::InstanceLock::userFolder(), env.instanceName());
    if (!lock.acquire()) {
        // The running window comes forward behind the box.
        velora::desktop::raiseRunningPlayer(QDBusConnection::sessionBus(), lock.holderPid());
        env.dialogs->information(QString(),
                                 QStringLiteral("Program henüz açık ikinci kez açamazsınız"));
        return 0;
    }
    lock.releaseOnSignals();

    // What the player does, read by the tray, the media controls and the notifications.
    velora::playback::PlayerState playerState;
    env.playerState = &playerState;
    velora::desktop::NowPlaying nowPlaying;
    env.nowPlaying = &nowPlaying;
    // The cover's private folder would outlive the process: it ends with std::_Exit.
    velora::exit_cleanup::removeOnExit(nowPlaying.coverFolder());
    velora::desktop::MprisService mpris(nowPlaying, QDBusConnection::sessionBus(),
                                        QStringLiteral(VELORA_APP_ID));

    velora::ui::TForm1 form(env);
    if (!form.FormCreate()) {
        lock.release();
        velora::exit_cleanup::removeNow();
        std::fflush(nullptr);
        std::_Exit(0);  // the sound output could not be opened: end at once
    }
    // A notification for every title heard, and the player in the tray, where the
    // desktop has them.
    velora::desktop::TitleNotifier notifier(nowPlaying, QDBusConnection::sessionBus());
    new velora::ui::TrayIcon(form);  // owned by the window
    form.showMainWindow();
    if (quitRequested) {
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    loopRunning = true;
    app.exec();
    // Runs may still be connecting or waiting for the window: like the sound output, they
    // end with the process, at once and without being waited for.
    lock.release();
    velora::exit_cleanup::removeNow();
    std::fflush(nullptr);
    std::_Exit(0);
}
