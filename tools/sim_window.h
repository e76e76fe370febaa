#pragma once
// What a tool or benchmark needs to bring the window up against the station simulator
// running in-process: every service host the simulator's, boxes and shell to stderr, and
// a sound engine. Header only: its users link velora_ui, velora_sim and velora_audio.
//
// Thread: main thread only, like the window it serves.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

#include "audio/engine/engine.h"
#include "sim/server.h"
#include "ui/desktop_services.h"
#include "ui/environment.h"

namespace velora::sim {

// Before the QApplication: the window offscreen and the sound to SDL's dummy driver,
// unless the caller's environment says otherwise.
inline void preferOffscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
}

struct WindowEnvironment {
    // `executablePath` is where the window looks for its settings file.
    WindowEnvironment(const Server& server, const QString& executablePath) {
        env.hosts.service = env.hosts.web = env.hosts.imageSearch =
            QByteArray::fromStdString(server.hostPort());
        env.executablePath = executablePath;
        env.dialogs = &dialogs;
        env.shell = &shell;
        env.requestQuit = [] {};
        env.audio = engine;
    }
    WindowEnvironment(const WindowEnvironment&) = delete;
    WindowEnvironment& operator=(const WindowEnvironment&) = delete;

    ui::StderrDialogs dialogs;
    ui::StderrShell shell;
    std::shared_ptr<audio::Engine> engine = std::make_shared<audio::Engine>();
    ui::Environment env;
};

}  // namespace velora::sim
