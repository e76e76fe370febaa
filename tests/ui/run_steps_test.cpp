// A run's steps on the main thread wait for nothing but themselves. The image search
// accepts and never answers; each start lines its first title and its "volume 0" step up
// on the main-thread channel together (the main thread is held while the run queues
// them), the order in which a title's cover lookup used to start inside the step.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/cover_form.h"
#include "ui/main_window.h"

namespace velora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::StreamScript;

constexpr char kAdvert[] = "http://s/advert";
constexpr char kLive[] = "http://s/live";
constexpr char kPlain[] = "http://s/plain";

class RunStepsTest : public test::CoverFormTest {
protected:
    RunStepsTest() {
        world.service.setStations({{"1", "With advert", kLive, kAdvert, "", "", "", "g"},
                                   {"2", "Plain", kPlain, "", "", "", "", "g"}});
        covers.setSearchDelay(sim::CoverService::kSilent);
        const std::string title = "StreamTitle='Silent - Search';";
        world.engine->script(kAdvert, StreamScript{.fills = {100}});
        world.engine->script(kLive, StreamScript{.fills = {100}, .meta = title});
        world.engine->script(kPlain, StreamScript{.fills = {100}, .meta = title});
        openForm();
    }
    ~RunStepsTest() override {
        world.engine->onTitleRead(nullptr);
        world.engine->onCreate(nullptr);
        form->close();  // lookups still waiting give up
    }

    // From now on, each time a run reads its first title the main thread stops taking
    // events until the run has queued that title and its next step behind it.
    void queueTitleAndStepTogether() {
        world.engine->onTitleRead([this] {
            QMetaObject::invokeMethod(
                form.get(), [this] { holdUntilQueued(2); }, Qt::QueuedConnection);
        });
    }
    void holdUntilQueued(std::size_t jobs) {
        const auto until = Clock::now() + milliseconds(5000);
        while (form->channel().queued() < jobs && Clock::now() < until) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        held += form->channel().queued() >= jobs;
    }

    // Runs `start` on the main thread and measures, from a thread of its own, how long
    // until a new stream of `url` plays; -1 when none does within 15 s.
    long long msToSound(const std::string& url, const std::function<void()>& start) {
        const auto before = world.engine->streamFor(url);
        std::atomic<long long> ms{-1};
        std::atomic<bool> done{false};
        const auto t0 = Clock::now();
        std::thread watcher([&] {
            while (Clock::now() - t0 < milliseconds(15000)) {
                const auto stream = world.engine->streamFor(url);
                if (stream != before && world.engine->played(stream)) {
                    ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
                    break;
                }
                std::this_thread::sleep_for(milliseconds(2));
            }
            done = true;
        });
        start();
        while (!done.load()) {  // the watcher gives up by itself
            QTest::qWait(5);
        }
        watcher.join();
        return ms.load();
    }

    void choose(int station) {
        form->cb_radyosec->setCurrentIndex(station);
        form->cb_radyosecCloseUp();
    }

    int held = 0;  // holds that saw both jobs queued
};

TEST_F(RunStepsTest, StopAndStartByTheToggleSoundsWithinASecondEveryTime) {
    choose(1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return world.engine->played(world.engine->streamFor(kPlain)); }));
    queueTitleAndStepTogether();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        form->togglePlay();  // stop
        ASSERT_FALSE(form->playerState().playing());
        EXPECT_LT(msToSound(kPlain, [&] { form->togglePlay(); }), 1000);
    }
    EXPECT_EQ(held, 3);
}

TEST_F(RunStepsTest, TheStationAfterTheAdvertSoundsWithinASecond) {
    queueTitleAndStepTogether();
    choose(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer4Tag == 5; }));
    const long long ms = msToSound(kLive, [&] {
        world.engine->setFinished(world.engine->streamFor(kAdvert), true);  // the watch sees it
    });
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(held, 1);
}

TEST_F(RunStepsTest, ARetryAfterAFailedFirstConnectionSoundsWithinASecondOfItsStart) {
    world.engine->script(
        kPlain,
        StreamScript{.fills = {100}, .meta = "StreamTitle='Silent - Search';", .failFirst = 1});
    queueTitleAndStepTogether();
    std::atomic<long long> retryAtMs{-1};
    const auto t0 = Clock::now();
    QObject::connect(form->Timer2, &QTimer::timeout, form.get(), [&] {
        if (retryAtMs < 0) {
            retryAtMs = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
        }
    });
    const long long ms = msToSound(kPlain, [&] { choose(1); });
    ASSERT_GE(retryAtMs.load(), 0) << "no retry";
    ASSERT_GE(ms, 0) << "never played";
    EXPECT_LT(ms - retryAtMs, 1000);
    EXPECT_EQ(held, 1);
}

TEST_F(RunStepsTest, ARestartDuringTheFadeSoundsWithinASecondAndTheFadeGoesOn) {
    choose(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Timer3->isActive() && form->Slider_volume->Value() > 10; }));
    queueTitleAndStepTogether();
    // Stopped and started again in the middle of the fade: the new run's steps come
    // while the fade's timer still runs.
    form->togglePlay();
    form->togglePlay();
    EXPECT_LT(msToSound(kPlain, [] {}), 1000);
    EXPECT_EQ(held, 1);
    // The fade runs its 70 steps of 30 ms, not held for a lookup's 10 s.
    const auto fadeStart = Clock::now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer3->isActive(); }, 20000));
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - fadeStart).count(), 6000);
    EXPECT_EQ(form->Slider_volume->Value(), 70);
}

TEST_F(RunStepsTest, AStaleNoConnectionLeavesTheNewSelectionAlone) {
    world.engine->script(kPlain, StreamScript{.opens = false});
    choose(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer2->isActive(); }));
    // The next attempt's "no connection" waits for the main thread, which chooses the
    // station with the advert before it takes the report up.
    world.engine->onCreate([this] {
        QMetaObject::invokeMethod(
            form.get(),
            [this] {
                world.engine->onCreate(nullptr);
                holdUntilQueued(1);
                choose(0);
            },
            Qt::QueuedConnection);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer4Tag == 5; }, 10000));
    EXPECT_EQ(held, 1);
    const auto advert = world.engine->streamFor(kAdvert);
    EXPECT_TRUE(world.engine->played(advert));
    // Long enough for a reconnect the stale report switched on: the advert plays on.
    QTest::qWait(1000);
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_EQ(world.engine->streamFor(kAdvert), advert);
    EXPECT_EQ(world.engine->opened().back(), kAdvert);
    EXPECT_NE(form->edt_1->text(), "Bağlantı Yok");
}

}  // namespace
}  // namespace velora
