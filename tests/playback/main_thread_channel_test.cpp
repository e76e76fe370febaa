#include "playback/main_thread_channel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

namespace velora::playback {
namespace {

TEST(MainThreadChannel, RunsWorkOnTheMainThreadInOrderAndWaitsForIt) {
    MainThreadChannel channel;
    std::vector<int> seen;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(channel.call([&, i] {
                EXPECT_EQ(QThread::currentThread(), channel.thread());
                seen.push_back(i);
            }));
            EXPECT_EQ(seen.size(), static_cast<size_t>(i + 1));  // handled before the call returns
        }
        done = true;
    });
    while (!done) {
        QTest::qWait(1);
    }
    worker.join();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    // On the main thread itself the work runs at once.
    EXPECT_TRUE(channel.call([&] { seen.push_back(3); }));
    EXPECT_EQ(seen.size(), 4u);
}

TEST(MainThreadChannel, APauseServesWorkThatProcessesEventsInOrderAndEndsOnTime) {
    MainThreadChannel channel;
    // Work as the station runs send it: setting the volume runs the slider's change
    // handler, which lets pending events run in the middle of the work. Later work may
    // start inside it; it never starts before earlier work has.
    int depth = 0;
    std::vector<int> started;
    std::vector<int> ended;
    const auto processing = [&](int i) {
        return [&, i] {
            ++depth;
            started.push_back(i);
            QCoreApplication::processEvents();
            ended.push_back(i);
            --depth;
        };
    };
    // The event loop itself runs in the pause only where the work lets it.
    int timerDepth = -1;
    QTimer::singleShot(0, [&] { timerDepth = depth; });
    std::thread worker([&] {
        EXPECT_TRUE(channel.call(processing(0)));
        channel.post(processing(1));
        channel.post(processing(2));
        EXPECT_TRUE(channel.call(processing(3)));
    });
    QElapsedTimer t;
    t.start();
    channel.serveFor(std::chrono::milliseconds(300));
    const qint64 paused = t.elapsed();
    worker.join();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ended.size(), 4u);        // all of it inside the pause
    EXPECT_GE(timerDepth, 1);           // the timer ran inside the work, not in the pause itself
    EXPECT_GE(paused, 290);             // a pause all the same
    EXPECT_LT(paused, 2000);            // that ends when its time is up
    QCoreApplication::processEvents();  // the events queued for the work find it done
    EXPECT_EQ(started.size(), 4u);
}

TEST(MainThreadChannel, ClosingReleasesWaitingSendersAndDropsLaterOnes) {
    MainThreadChannel channel;
    std::atomic<int> results{-1};
    std::thread worker([&] { results = channel.call([] { FAIL() << "must not run"; }) ? 1 : 0; });
    // The sender now waits; the main thread, busy elsewhere, has not taken the work up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QElapsedTimer t;
    t.start();
    channel.close();
    worker.join();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(results.load(), 0);
    QCoreApplication::processEvents();  // the queued work, if taken up now, does nothing
    EXPECT_FALSE(channel.call([] { FAIL() << "must not run"; }));
}

}  // namespace
}  // namespace velora::playback
