#pragma once
// The window of tests whose titles start cover lookups: a test world whose simulator also
// serves covers and image searches, and the window opened on it once the fixture has set
// the world up (its stations, the engine's scripts).
//
// Thread: main thread only.

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <memory>

#include "sim/cover_service.h"
#include "support/recorders.h"
#include "ui/main_window.h"

namespace velora::test {

class CoverFormTest : public ::testing::Test {
protected:
    CoverFormTest() : covers(world.server) {}
    // The searches the simulator still holds end before the cover service goes. (A
    // fixture whose lookups may still wait closes the window first: they give up.)
    ~CoverFormTest() override { world.server.stop(); }

    void openForm() {
        form = std::make_unique<ui::TForm1>(world.env);
        EXPECT_TRUE(form->FormCreate());
    }
    // Runs `step` from the event loop every 5 ms until it returns true: also inside a
    // lookup's waits, where the test body's own waiting does not look until the lookup
    // has ended.
    void onEventLoop(std::function<bool()> step) {
        auto* timer = new QTimer(form.get());
        QObject::connect(timer, &QTimer::timeout, [timer, step = std::move(step)] {
            if (step()) {
                timer->stop();
            }
        });
        timer->start(5);
    }

    TestWorld world;
    sim::CoverService covers;
    std::unique_ptr<ui::TForm1> form;
};

}  // namespace velora::test
