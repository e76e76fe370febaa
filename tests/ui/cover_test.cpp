// The cover behind the title mailbox: what a new title places in Image3, what leaves
// it alone, and lookups that overlap.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <span>

#include "cover/jpeg_decoder.h"
#include "cover/resampler.h"
#include "playback/player_status.h"
#include "support/cover_form.h"
#include "ui/main_window.h"

namespace velora {
namespace {

using playback::PlayerStatus;

// The picture a cover file should become: decoded, scaled with the lookup's filter.
QImage expectedCover(const std::string& name) {
    const std::string file = sim::CoverService::coverFor(name);
    auto decoded = cover::decodeJpeg(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    cover::Raster scaled(70, 70, cover::PixelFormat::Rgb24);
    cover::ResampleBitmap(*decoded, scaled, cover::MitchellFilter, 2.0f);
    QImage image(70, 70, QImage::Format_RGB888);
    for (int y = 0; y < 70; ++y) {
        std::memcpy(image.scanLine(y), scaled.row(y), scaled.stride());
    }
    return image;
}

class CoverTest : public test::CoverFormTest {
protected:
    CoverTest() {
        openForm();
        form->CoverArtMode = QString::fromStdString(sim::CoverService::titleMode(world.server));
    }
    // A title heard; its lookup starts from the event loop.
    void hear(const QByteArray& text) {
        form->playerStatus(PlayerStatus{playback::STATUS_TITLE, 0, text});
    }
    // Runs `action` from the event loop once `ready` holds.
    void when(std::function<bool()> ready, std::function<void()> action) {
        onEventLoop([ready, action] {
            if (!ready()) {
                return false;
            }
            action();
            return true;
        });
    }
    // A title heard, and its lookup run to its end.
    void title(const QByteArray& text) {
        hear(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->coverLookupBusy(); }, 20000));
    }
    QImage shown() const {
        return form->Image3->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    }
    size_t coverRequests() const {
        size_t n = 0;
        for (const auto& r : world.server.requests()) {
            n += r.path.starts_with("/covers/") || r.path == "/images";
        }
        return n;
    }
};

TEST_F(CoverTest, ANewTitlePlacesItsCoverOffScreenAtTheSizeOfImage3) {
    title("  Ayla Deniz - Yaz Yagmuru ");
    EXPECT_EQ(form->LastTitle, "Ayla Deniz - Yaz Yagmuru");
    ASSERT_FALSE(form->Image3->pixmap().isNull());
    EXPECT_EQ(form->Image3->pixmap().size(), QSize(70, 70));
    EXPECT_EQ(shown(), expectedCover("Ayla Deniz - Yaz Yagmuru"));
    // Image3 lies outside the visible window: the listener never sees the cover.
    const QRect placed(form->Image3->mapTo(form.get(), QPoint()), form->Image3->size());
    EXPECT_FALSE(form->rect().intersects(placed));

    // A control resized before the lookup gets a picture of its new size.
    form->Image3->resize(50, 40);
    title("Kerem Tan - Sahil Yolu");
    EXPECT_EQ(form->Image3->pixmap().size(), QSize(50, 40));
}

TEST_F(CoverTest, SkippedAndFailedLookupsKeepTheCover) {
    title("Ayla Deniz - Yaz Yagmuru");
    const QImage before = shown();
    world.server.clearRequests();

    for (const char* advert : {"REKLAM ARASI", "Reklam", "reklamlar", ""}) {
        title(advert);
        EXPECT_EQ(form->LastTitle, advert);
    }
    EXPECT_EQ(coverRequests(), 0u);

    form->CoverArtMode = QString::fromStdString("w-" + world.server.url("/covers/fault/"));
    for (const char* fault : {"picture.png", "truncated.jpg", "missing.jpg"}) {
        title(fault);
    }
    EXPECT_EQ(coverRequests(), 3u);
    world.server.setRefusing(true);
    form->CoverArtMode = QStringLiteral("g");
    title("Nil Ozer - Gece Treni");
    EXPECT_EQ(shown(), before);

    // Another station keeps the cover too.
    world.server.setRefusing(false);
    form->cb_radyosec->setCurrentIndex(1);
    form->cb_radyosecCloseUp();
    EXPECT_EQ(shown(), before);
}

TEST_F(CoverTest, ANewerTitleAbandonsTheRunningLookupWhichPlacesNothing) {
    // The first title's picture comes slowly; the second title is heard meanwhile.
    world.server.clearRequests();
    const std::string firstPath = "/covers/title/Slow+-+First";
    sim::Response slow =
        sim::Response::text(sim::CoverService::coverFor("Slow - First"), "image/jpeg");
    slow.delay = std::chrono::milliseconds(1500);
    world.server.overrideNext(firstPath, slow, 1);
    int mostRunning = 0;
    onEventLoop([&] {
        mostRunning = std::max(mostRunning, form->coverLookupsRunning());
        return false;
    });
    hear("Slow - First");
    when([&] { return coverRequests() == 1; }, [&] { hear("Quick - Second"); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->LastTitle == "Quick - Second" && !form->coverLookupBusy(); }, 20000));
    EXPECT_EQ(shown(), expectedCover("Quick - Second"));
    // Long after the slow picture would have come, the newer one is still in place.
    QTest::qWait(2000);
    EXPECT_EQ(shown(), expectedCover("Quick - Second"));
    EXPECT_EQ(mostRunning, 1);
    const auto requests = world.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, firstPath);
    EXPECT_EQ(requests[1].path, "/covers/title/Quick+-+Second");
}

TEST_F(CoverTest, AnAbandonedImageSearchHasItsConnectionClosed) {
    world.server.clearRequests();
    form->CoverArtMode = QStringLiteral("g");
    covers.setSearchDelay(sim::CoverService::kSilent);
    hear("Silent - One");
    when([&] { return covers.searchesHeld() == 1; },
         [&] {
             covers.setSearchDelay(std::chrono::milliseconds(0));
             hear("Heard - Two");
         });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->LastTitle == "Heard - Two" && !form->coverLookupBusy(); }, 20000));
    EXPECT_FALSE(form->Image3->pixmap().isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return covers.searchesAbandoned() == 1; }));
    EXPECT_EQ(coverRequests(), 3u);  // two searches, one download
}

TEST_F(CoverTest, ALookupThatOutlastsItsTimeLimitEndsAsAFailedOne) {
    title("Ayla Deniz - Yaz Yagmuru");
    const QImage before = shown();
    form->CoverArtMode = QStringLiteral("g");
    covers.setSearchDelay(sim::CoverService::kSilent);
    bool held = false;
    when([&] { return covers.searchesHeld() == 1; }, [&] { held = true; });
    QElapsedTimer t;
    t.start();
    hear("Silent - Host");
    ASSERT_TRUE(QTest::qWaitFor([&] { return held && !form->coverLookupBusy(); }, 60000));
    EXPECT_GE(t.elapsed(), cover::kLookupTimeLimitMs - 500);
    EXPECT_LT(t.elapsed(), 2 * cover::kLookupTimeLimitMs);  // nowhere near a minute
    EXPECT_TRUE(QTest::qWaitFor([&] { return covers.searchesAbandoned() == 1; }));
    EXPECT_EQ(shown(), before);
}

TEST_F(CoverTest, CoverQueriesUseTheTitlesBytesAsTheStreamSentThem) {
    world.server.clearRequests();
    // UTF-8 from the stream: shown decoded, asked for byte for byte.
    const QByteArray utf8 = "Dvo\xC5\x99\xC3\xA1k - Rusalka";
    title(utf8);
    EXPECT_EQ(form->edt_2->text(), QString::fromUtf8(utf8));
    EXPECT_EQ(form->LastTitle, utf8);
    form->CoverArtMode = QString::fromStdString(sim::CoverService::artistMode(world.server));
    title("Bar\xC4\xB1\xC5\x9F Man\xC3\xA7o - Da\xC4\x9Flar");
    form->CoverArtMode = QStringLiteral("g");
    title(" Dvo\xC5\x99\xC3\xA1k - Rusalka ");
    std::vector<std::string> targets;
    for (const auto& r : world.server.requests()) {
        if (!r.path.starts_with("/covers/search/")) {
            targets.push_back(r.target);
        }
    }
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/covers/title/Dvo%C5%99%C3%A1k+-+Rusalka",
                           "/covers/artist/Bar\xC4\xB1\xC5\x9F%20Man\xC3\xA7o.JPG",
                           "/images?q=Dvo%C5%99%C3%A1k+-+Rusalka&um=1&hl=tr&biw=1362&bih=585&uss=1",
                       }));
}

}  // namespace
}  // namespace velora
