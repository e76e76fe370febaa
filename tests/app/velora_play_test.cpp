// velora-play as a process: its time limit holds while a stream never fills the buffer.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>

#include "sim/audio_mounts.h"
#include "sim/server.h"

namespace velora {
namespace {

using namespace std::chrono_literals;

TEST(VeloraPlay, TheTimeLimitHoldsWhileBuffering) {
    sim::Server server;
    // Enough of the tone to recognise it, then nothing more on an open connection.
    server.route("/starved", [](const sim::HttpRequest&, sim::Connection& conn) {
        conn.closeAfterHandler();
        conn.send("ICY 200 OK\r\ncontent-type:audio/mpeg\r\nicy-br:128\r\n\r\n");
        conn.send(sim::toneMp3().bytes.substr(0, 4000));
        while (conn.sleepFor(100ms)) {
        }
    });
    QProcess play;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    play.setProcessEnvironment(env);
    play.start(QStringLiteral(VELORA_PLAY_PATH),
               {QString::fromStdString(server.url("/starved")), "--seconds", "1"});
    // Opening may take the engine's own time-out; the limit must end the wait after it.
    const bool ended = play.waitForFinished(40'000);
    if (!ended) {
        play.kill();
        play.waitForFinished();
    }
    const QByteArray out = play.readAllStandardOutput();
    ASSERT_TRUE(ended) << out.constData();
    EXPECT_EQ(play.exitCode(), 0);
    EXPECT_TRUE(out.contains("time is up while buffering")) << out.constData();
}

}  // namespace
}  // namespace velora
