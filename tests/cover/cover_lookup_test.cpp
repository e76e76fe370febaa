// The lookup against the simulator: which requests each mode makes, and what comes of
// the answers.
#include "cover/cover_lookup.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "service/text_rules.h"
#include "sim/cover_service.h"
#include "support/qt_printers.h"

namespace velora::cover {
namespace {

// Fixture that puts a simulated server, the cover service on it, a search client and a finder
// whose search client points at the server's host and port. Each lookup goes through `find`, so
// `targets()` afterwards lists only that lookup's requests.
class CoverLookupTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not list order: server, then covers on it, then
    // search, then finder on search. Reordering the fields would hand covers or finder an unbuilt
    // object.
    CoverLookupTest()
        : covers(server), finder(search, QByteArray::fromStdString(server.hostPort())) {}
    // The searches the simulator still holds end before the cover service goes.
    ~CoverLookupTest() override { server.stop(); }

    // Builds the full address of a target on the simulator, as the byte array the lookup API
    // takes; mode strings are made from it.
    QByteArray url(const std::string& target) const {
        return QByteArray::fromStdString(server.url(target));
    }
    // Collects the targets the simulator received since the last clear, in arrival order, so they
    // can be compared with a case's expected list.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) {
            out.push_back(r.target);
        }
        return out;
    }
    // Clears the simulator's request log first, so `targets()` shows only this lookup's requests.
    // Every lookup here asks for a 70 by 70 cover.
    std::optional<Raster> find(const QByteArray& mode, const QByteArray& title) {
        server.clearRequests();
        return finder.find(mode, title, 70, 70);
    }

    // Destroyed in reverse order, so finder and search go before covers and server. The destructor
    // stops the server before any of them.
    sim::Server server;
    sim::CoverService covers;
    service::HttpClient search;
    CoverFinder finder;
};

TEST_F(CoverLookupTest, EachModeAsksWhereItShould) {
    const QByteArray titleMode = QByteArray::fromStdString(sim::CoverService::titleMode(server));
    const QByteArray artistMode = QByteArray::fromStdString(sim::CoverService::artistMode(server));
    // The expected search target: spaces become '+', the byte 0xF0 is percent-encoded as %F0, and
    // fixed query parameters follow.
    const QByteArray search =
        "/images?q=Ayla+Deniz+-+Yaz+Ya%F0mur&um=1&hl=tr&biw=1362&bih=585&uss=1";
    // Each case gives a mode, a title, the request targets expected in order, and whether a cover
    // comes back. An empty expected target is the scraped download, checked only for its
    // /covers/search/ prefix. Examples from the artist mode: "A/B - C" asks for A.JPG, "One & Two
    // Three - Song" asks for One.JPG, and "Foo Bar" asks for .JPG and finds nothing. The last five
    // modes make no request at all.
    const struct {
        QByteArray mode;
        QByteArray title;
        std::vector<std::string> targets;
        bool found;
    } cases[] = {
        {"g", "Ayla Deniz - Yaz Ya\xf0mur", {search.toStdString(), ""}, true},
        {titleMode,
         "Ayla Deniz - Yaz Ya\xf0mur",
         {"/covers/title/Ayla+Deniz+-+Yaz+Ya%F0mur"},
         true},
        {artistMode, "A/B - C", {"/covers/artist/A.JPG"}, true},
        {artistMode, "One & Two Three - Song", {"/covers/artist/One.JPG"}, true},
        {artistMode, "Foo Bar", {"/covers/artist/.JPG"}, false},  // not found there
        {"y", "Ayla Deniz - Yaz", {}, false},
        {"", "Ayla Deniz - Yaz", {}, false},
        {"G", "Ayla Deniz - Yaz", {}, false},
        {"W-" + titleMode.mid(2), "Ayla Deniz - Yaz", {}, false},
        {"w-", "Ayla Deniz - Yaz", {}, false},  // the address is no address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.toStdString() + " / " + c.title.toStdString());
        const auto cover = find(c.mode, c.title);
        EXPECT_EQ(cover.has_value(), c.found);
        std::vector<std::string> seen = targets();
        // The size is asserted first so that indexing both `seen` and `c.targets` stays in range.
        ASSERT_EQ(seen.size(), c.targets.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            if (!c.targets[i].empty()) {
                EXPECT_EQ(seen[i], c.targets[i]);
            } else {
                EXPECT_TRUE(seen[i].starts_with("/covers/search/")) << seen[i];
            }
        }
        // Any cover found has been scaled to exactly the 70 by 70 asked for, in RGB.
        if (cover) {
            EXPECT_EQ(cover->width(), 70);
            EXPECT_EQ(cover->height(), 70);
            EXPECT_EQ(cover->format(), PixelFormat::Rgb24);
        }
    }
}

// This mode makes two requests: the search, then the download. Different connection ids show that
// the download does not ride on the search client's connection.
TEST_F(CoverLookupTest, TheDownloadUsesAClientOfItsOwnWithDefaultSettings) {
    ASSERT_TRUE(find("g", "Kerem Tan - Sahil Yolu"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].connectionId, requests[1].connectionId);
    // Only the search request carries these headers, which belong to the shared search client.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "UTF-8, identity");
    EXPECT_EQ(requests[0].header("Content-Type"), "text/html");
    // The download request is compared byte for byte, so any extra header, such as the search's
    // Content-Type, fails it.
    EXPECT_EQ(requests[1].raw, "GET " + requests[1].target +
                                   " HTTP/1.1\r\n"
                                   "Host: " +
                                   server.hostPort() +
                                   "\r\n"
                                   "Accept: text/html, */*\r\n"
                                   "Accept-Encoding: identity\r\n"
                                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
}

TEST_F(CoverLookupTest, ScrapedAddressesAndOverlongPrefixes) {
    // Each override applies only to the next single /images request.
    server.overrideNext("/images", sim::Response::text("<img src=http://ab:http://x>"), 1);
    EXPECT_FALSE(find("g", "T - A"));
    EXPECT_EQ(targets().size(), 1u);  // nine characters: no download

    server.overrideNext("/images", sim::Response::text("<img src=http://abc:http://x>"), 1);
    // With one more character the address is kept. It ends before the ":http" that follows it.
    EXPECT_EQ(finder.coverAddress("g", "T - A"), "http://abc");

    const std::string thumb = server.hostPort() + "/covers/search/t.jpg";
    // Here the host:port colon sits inside the address and does not end it; the address still runs
    // to ":http", so the download reaches /covers/search/t.jpg.
    server.overrideNext("/images", sim::Response::text("x src=http://" + thumb + ":http://o"), 1);
    EXPECT_TRUE(find("g", "T - A"));
    EXPECT_EQ(targets().back(), "/covers/search/t.jpg");

    // Only the first hundred characters of the prefix count.
    const QByteArray prefix = url("/covers/title/");
    // After "w-" the prefix is cut to 100 characters. Padding with 'p' fills exactly to 100, so
    // "IGNORED/" falls off, and the title follows as T+-+A.
    const QByteArray mode = "w-" + prefix + QByteArray(100 - prefix.size(), 'p') + "IGNORED/";
    EXPECT_TRUE(find(mode, "T - A"));
    EXPECT_EQ(targets(), std::vector<std::string>{"/covers/title/" +
                                                  std::string(100 - prefix.size(), 'p') + "T+-+A"});
}

TEST_F(CoverLookupTest, FailedRequestsAndUnusablePicturesFindNothing) {
    // Each file under this fault path yields no cover: the first two come back but do not decode,
    // and the third gets a 404.
    const QByteArray faults = "w-" + url("/covers/fault/");
    EXPECT_FALSE(find(faults, "picture.png"));
    EXPECT_FALSE(find(faults, "truncated.jpg"));
    EXPECT_FALSE(find(faults, "missing.jpg"));  // 404

    const QByteArray titles = QByteArray::fromStdString(sim::CoverService::titleMode(server));
    // A 302 with a Location header: the lookup fails, and only one request reaches the server.
    sim::Response moved = sim::Response::error(302, "Found");
    moved.headers.push_back({"Location", server.url("/covers/title/elsewhere")});
    server.overrideNext("/covers/title/T", moved, 1);
    EXPECT_FALSE(find(titles, "T"));
    EXPECT_EQ(targets().size(), 1u);  // never followed

    // A failed search ends the lookup before any download is tried.
    server.overrideNext("/images", sim::Response::error(500, "Internal Server Error"), 1);
    EXPECT_FALSE(find("g", "T - A"));
    EXPECT_EQ(targets().size(), 1u);

    // A picture that scales to nothing: one pixel tall.
    const std::string oneRow =
        sim::encodeJpeg(5, 1, 3, [](int, uint8_t* row) { std::fill_n(row, 15, 128); });
    // Overrides only the next title request, with a 5 by 1 JPEG; the lookup gives no cover for it.
    server.overrideNext("/covers/title/T", sim::Response::text(oneRow, "image/jpeg"), 1);
    EXPECT_FALSE(find(titles, "T"));
}

TEST_F(CoverLookupTest, ABoundedLookupEndsWhenAbandonedOrOutOfTime) {
    // kSilent makes the simulator hold the search unanswered, so only the abandon flag or the
    // deadline can end the lookup.
    covers.setSearchDelay(sim::CoverService::kSilent);
    // Abandoned while the search waits (a newer title, heard while events run).
    const auto abandoned = std::make_shared<std::atomic<bool>>(false);
    service::WaitPolicy wait;
    // `pumpEvents` runs while the client waits. Once the simulator holds one search, it sets the
    // shared flag, as a newer title would.
    wait.pumpEvents = [&] {
        if (covers.searchesHeld() == 1) {
            abandoned->store(true);
        }
    };
    search.setWaitPolicy(wait);
    QElapsedTimer t;
    t.start();
    // The last argument pairs the abandon flag with a deadline. With Forever, only the flag ends
    // the lookup, well under 5 s.
    EXPECT_FALSE(finder.find("g", "T - A", 70, 70, {abandoned, QDeadlineTimer::Forever}));
    EXPECT_LT(t.elapsed(), 5000);
    // Its connection is closed, so the host sees it go.
    const auto closed = [&](int n) {
        QDeadlineTimer limit(5000);
        while (covers.searchesAbandoned() < n && !limit.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return covers.searchesAbandoned() >= n;
    };
    EXPECT_TRUE(closed(1));

    // Out of time, however long the host would wait.
    search.setWaitPolicy({});
    t.restart();
    EXPECT_FALSE(finder.find("g", "T - A", 70, 70, {nullptr, QDeadlineTimer(300)}));
    // At least 250 ms rather than 300 leaves slack for timer granularity.
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(closed(2));

    // The shared client goes on: the next search asks afresh.
    covers.setSearchDelay(std::chrono::milliseconds(0));
    // With no delay, the same finder and search client succeed, so the abandoned and timed-out
    // lookups left nothing stuck.
    EXPECT_TRUE(finder.find("g", "T - A", 70, 70, {nullptr, QDeadlineTimer(10000)}));
}

// Surrounding spaces and tabs are trimmed. These advert titles, in any letter case, and the empty
// title are never looked up.
TEST(CoverLookup, WhichTitlesAreLookedUp) {
    EXPECT_EQ(service::trimmedText(u"  A - B \t"), "A - B");
    for (const char* advert : {"REKLAM ARASI", "Reklam", "reklamlar", ""}) {
        EXPECT_FALSE(coverLookupWanted(advert)) << advert;
    }
    EXPECT_TRUE(coverLookupWanted("Artist - Song"));
}

}  // namespace
}  // namespace velora::cover
