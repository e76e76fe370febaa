// Hostile answers through the window's real paths: while each is handled the main thread
// keeps serving events, and the outcome is the usual message or nothing at all.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include "service/station_directory.h"
#include "sim/cover_service.h"
#include "support/hostile_inputs.h"
#include "support/recorders.h"
#include "ui/main_window.h"

namespace velora {
namespace {

using playback::PlayerStatus;

// The freezes these inputs caused lasted seconds to minutes. Downloads pump the window's
// events every 250 ms; two seconds leave room for a loaded machine and the sanitizers.
constexpr qint64 kFrozenMs = 2000;

// The longest time the main thread went without serving a timer, from construction to
// longestGapMs().
class MainThreadWatch {
public:
    MainThreadWatch() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestGapMs() {
        tick();
        return m_longest;
    }

private:
    void tick() { m_longest = std::max(m_longest, m_clock.restart()); }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

class HostileInputTest : public ::testing::Test {
protected:
    std::unique_ptr<ui::TForm1> startWindow() {
        auto form = std::make_unique<ui::TForm1>(world.env);
        EXPECT_TRUE(form->FormCreate());
        return form;
    }
    void serve(const std::string& path, const QByteArray& body) {
        world.server.overrideNext(path, sim::Response::text(body.toStdString(), "text/xml"));
    }
    QStringList boxTexts() const {
        QStringList texts;
        for (const test::Box& b : world.dialogs.boxes) {
            texts.append(b.text);
        }
        return texts;
    }

    test::TestWorld world;
};

TEST_F(HostileInputTest, ADirectoryOfLineBreaksStaysWithinAStationList) {
    serve("/xml.aspx", QByteArray(31 << 20, '\n'));
    MainThreadWatch watch;
    const auto form = startWindow();
    EXPECT_LT(watch.longestGapMs(), kFrozenMs);
    EXPECT_EQ(form->StationCount, service::kMaxDirectoryStations);
    EXPECT_EQ(form->Memo1->document()->blockCount(), service::StationDirectory::kMaxLines - 2);
    EXPECT_TRUE(world.dialogs.boxes.isEmpty());
}

TEST_F(HostileInputTest, AScanBombCoverIsRefusedWithoutStallingTheWindow) {
    const std::string bomb = sim::encodeProgressiveGreyJpeg(1024, 1024, 10);
    world.server.routePrefix("/hostile/", [&bomb](const sim::HttpRequest&, sim::Connection& c) {
        c.respond(sim::Response::text(bomb, "image/jpeg"));
    });
    const auto form = startWindow();
    form->CoverArtMode = QString::fromStdString("w-" + world.server.url("/hostile/"));
    MainThreadWatch watch;
    form->playerStatus(PlayerStatus{playback::STATUS_TITLE, 0, "Ayla Deniz - Yaz Yagmuru"});
    EXPECT_LT(watch.longestGapMs(), kFrozenMs);
    EXPECT_TRUE(form->Image3->pixmap().isNull());
    EXPECT_TRUE(world.dialogs.boxes.isEmpty());
}

TEST_F(HostileInputTest, HostileFeedsEndInTheErrorBoxOrInSilence) {
    const auto form = startWindow();
    const struct {
        const char* what;
        const char* path;
        QByteArray body;
        const char* box;  // nullptr: none
    } cases[] = {
        {"150,000 nested schedule elements", "/Stream.aspx", test::nestedFeed(150'000),
         "Elements are nested more than 64 deep\r\nLine: 2."},
        {"150,000 nested announcement elements", "/Announcement.aspx", test::nestedFeed(150'000),
         "Elements are nested more than 64 deep\r\nLine: 2."},
        {"200,000 attributes", "/Stream.aspx", test::manyAttributesFeed(200'000),
         "An element has more than 64 attributes\r\nLine: 1."},
        {"10 MB of empty slots", "/Stream.aspx", test::emptySlotsFeed(2'500'000),
         "The feed has more than 50000 elements and attributes\r\nLine: 1."},
        // Within the bounds: reading a slot must not rebuild the list of all slots.
        {"40,000 empty slots", "/Stream.aspx", test::emptySlotsFeed(40'000), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.dialogs.boxes.clear();
        serve(c.path, c.body);
        MainThreadWatch watch;
        if (std::string_view(c.path) == "/Stream.aspx") {
            form->schedule->RefreshSchedule();
        } else {
            form->announcements->RefreshAnnouncements();
        }
        EXPECT_LT(watch.longestGapMs(), kFrozenMs);
        EXPECT_EQ(boxTexts(), c.box ? QStringList{QString::fromUtf8(c.box)} : QStringList());
        world.server.clearOverrides();
    }
}

}  // namespace
}  // namespace velora
