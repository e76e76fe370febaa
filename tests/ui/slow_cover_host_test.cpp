// A cover host that answers late or never holds up neither the station, nor its titles,
// nor the window. The engine's reports come from a thread of the test, as the engine's
// own threads would send them; the image search of the simulator is slowed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/cover_form.h"
#include "support/wait.h"
#include "ui/main_window.h"

namespace velora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::StreamScript;

constexpr char kStation[] = "http://s/plain";

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

class SlowCoverHostTest : public test::CoverFormTest {
protected:
    SlowCoverHostTest() {
        world.service.setStations({{"1", "Plain", kStation, "", "", "", "", "g"}});
        world.engine->script(kStation,
                             StreamScript{.fills = {100}, .meta = "StreamTitle='First - Title';"});
        openForm();
    }
    ~SlowCoverHostTest() override { form->close(); }  // a lookup still waiting gives up
    void select() {
        form->cb_radyosec->setCurrentIndex(0);
        form->cb_radyosecCloseUp();
    }
    bool played(audio::StreamHandle h) const { return world.engine->played(h); }
};

TEST_F(SlowCoverHostTest, TheReconnectAfterAnOutageComesAsFastWhateverTheImageSearchDoes) {
    const struct {
        const char* name;
        milliseconds searchDelay;
    } cases[] = {
        {"working", milliseconds(0)},
        {"answers after 3 s", milliseconds(3000)},
        {"never answers", sim::CoverService::kSilent},
    };
    select();
    ASSERT_TRUE(QTest::qWaitFor([&] { return played(world.engine->streamFor(kStation)); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->coverLookupBusy(); }, 30000));
        covers.setSearchDelay(c.searchDelay);
        const int searchesBefore = static_cast<int>(world.server.requests().size());
        const auto stream = world.engine->streamFor(kStation);
        std::atomic<bool> done{false};
        long long metaCallMs = -1, endCallMs = -1, reconnectMs = -1;
        // The engine's side: a title whose cover is being looked up, then the stream ends.
        std::thread engine([&] {
            auto t = Clock::now();
            world.engine->fireMeta(stream, std::string("StreamTitle='") + c.name + "';");
            metaCallMs = msSince(t);
            test::waitUntil(
                [&] { return static_cast<int>(world.server.requests().size()) > searchesBefore; },
                milliseconds(10000), milliseconds(2));
            t = Clock::now();
            world.engine->fireEnd(stream);
            endCallMs = msSince(t);
            if (test::waitUntil(
                    [&] {
                        const auto mended = world.engine->streamFor(kStation);
                        return mended != stream && played(mended);
                    },
                    milliseconds(20000), milliseconds(2))) {
                reconnectMs = msSince(t);
            }
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
        engine.join();
        EXPECT_LT(metaCallMs, 100);  // the engine never waits for the window
        EXPECT_LT(endCallMs, 100);
        ASSERT_GE(reconnectMs, 0) << "the station never came back";
        // The reconnect timer's 500 ms and a run: never the lookup's time.
        EXPECT_LT(reconnectMs, 2000);
        std::printf("[ figure ] %s: reconnect %lld ms after the end\n", c.name, reconnectMs);
    }
}

TEST_F(SlowCoverHostTest, TheFadeInKeepsItsPaceWhileALookupWaits) {
    covers.setSearchDelay(sim::CoverService::kSilent);
    Clock::time_point fadeStart{}, fadeEnd{};
    bool searchHeldDuringFade = false;
    onEventLoop([&] {
        const int v = form->Slider_volume->Value();
        if (fadeStart == Clock::time_point{} && form->Timer3->isActive() && v <= 1) {
            fadeStart = Clock::now();
        }
        if (fadeStart != Clock::time_point{} && fadeEnd == Clock::time_point{}) {
            searchHeldDuringFade = searchHeldDuringFade || covers.searchesHeld() > 0;
            if (v >= 70) {
                fadeEnd = Clock::now();
                form->close();  // the lookup still waiting gives up
            }
        }
        return false;
    });
    select();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fadeEnd != Clock::time_point{}; }, 30000));
    EXPECT_TRUE(searchHeldDuringFade);
    const auto fadeMs = std::chrono::duration_cast<milliseconds>(fadeEnd - fadeStart).count();
    std::printf("[ figure ] fade-in 0 -> 70 in %lld ms\n", static_cast<long long>(fadeMs));
    // 70 steps of 30 ms: about 2.1 s (a pump at a quarter of the rate takes 15 s).
    EXPECT_GE(fadeMs, 1800);
    EXPECT_LE(fadeMs, 3500);
}

TEST_F(SlowCoverHostTest, TheWindowShowsWithoutWaitingForTheFirstTitlesCover) {
    covers.setSearchDelay(sim::CoverService::kSilent);
    QElapsedTimer t;
    t.start();
    form->showMainWindow();
    const qint64 shownMs = t.elapsed();
    std::printf("[ figure ] window shown %lld ms after FormShow began\n",
                static_cast<long long>(shownMs));
    EXPECT_TRUE(form->isVisible());
    EXPECT_LT(shownMs, 1000);
    // The pause started no network work: the first title's search comes after it.
    for (const auto& r : world.server.requests()) {
        EXPECT_NE(r.path, "/images");
    }
}

TEST_F(SlowCoverHostTest, TitlesEverySecondShowWhenHeardWithOneLookupAtATime) {
    covers.setSearchDelay(sim::CoverService::kSilent);
    select();
    ASSERT_TRUE(QTest::qWaitFor([&] { return played(world.engine->streamFor(kStation)); }));
    const auto stream = world.engine->streamFor(kStation);
    constexpr int kTitles = 5;
    std::array<Clock::time_point, kTitles> heard{}, shown{};
    int mostRunning = 0;
    onEventLoop([&] {
        mostRunning = std::max(mostRunning, form->coverLookupsRunning());
        return false;
    });
    QObject::connect(form->edt_2, &QLineEdit::textChanged, [&](const QString& text) {
        for (int i = 0; i < kTitles; ++i) {
            if (text == QStringLiteral("Song %1").arg(i)) {
                shown[i] = Clock::now();
            }
        }
    });
    std::atomic<bool> done{false};
    std::thread engine([&] {
        for (int i = 0; i < kTitles; ++i) {
            const auto next = Clock::now() + milliseconds(1000);
            heard[i] = Clock::now();
            world.engine->fireMeta(stream, "StreamTitle='Song " + std::to_string(i) + "';");
            std::this_thread::sleep_until(next);  // the stream's pace, one title a second
        }
        done = true;
    });
    // The last title's lookup waits on: closing the window ends it.
    onEventLoop([&] {
        if (done && shown[kTitles - 1] != Clock::time_point{}) {
            form->close();
        }
        return false;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    engine.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown[kTitles - 1] != Clock::time_point{}; }));
    for (int i = 0; i < kTitles; ++i) {
        ASSERT_NE(shown[i], Clock::time_point{}) << "Song " << i << " never shown";
        const auto lag = std::chrono::duration_cast<milliseconds>(shown[i] - heard[i]).count();
        EXPECT_LT(lag, 500) << "Song " << i;
    }
    // Every title had one search of its own (the first title's may have been abandoned
    // before it asked), each older one abandoned with its connection.
    int searches = 0;
    std::array<int, kTitles> searchesFor{};
    for (const auto& r : world.server.requests()) {
        if (r.path == "/images") {
            ++searches;
            for (int i = 0; i < kTitles; ++i) {
                searchesFor[i] += r.queryValue("q") == "Song+" + std::to_string(i);
            }
        }
    }
    for (int i = 0; i < kTitles; ++i) {
        EXPECT_EQ(searchesFor[i], 1) << "Song " << i;
    }
    EXPECT_LE(searches, kTitles + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return covers.searchesAbandoned() >= searches - 1; }));
    EXPECT_EQ(mostRunning, 1);
    EXPECT_EQ(form->LastTitle, QByteArray("Song ") + QByteArray::number(kTitles - 1));
}

}  // namespace
}  // namespace velora
