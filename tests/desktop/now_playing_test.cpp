// What the desktop is told of the player: the metadata map and the kept cover.
#include "desktop/now_playing.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QFile>
#include <QUrl>

#include "desktop/mpris_adaptors.h"

namespace velora::desktop {
namespace {

// Each case gives the heard title, then the expected artist and title. Only a non-empty artist
// before the first " - " splits, so "A - B - C" keeps "B - C" as its title, while " - B" and a
// hyphen without spaces stay whole.
TEST(NowPlayingTest, TitlesSplitIntoArtistAndTitleOnlyInTheArtistDashTitleForm) {
    struct Case {
        const char* heard;
        const char* artist;  // null: none
        const char* title;   // null: none
    };
    const Case cases[] = {
        {"Sezen Aksu - Gülümse", "Sezen Aksu", "Gülümse"},
        {"A - B - C", "A", "B - C"},
        {"Haberler", nullptr, "Haberler"},
        {"Ara-Sıcak", nullptr, "Ara-Sıcak"},
        {" - B", nullptr, " - B"},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        NowPlaying now;
        now.setStation(QStringLiteral("Pop"));
        now.setTitle(QString::fromUtf8(c.heard));
        const QVariantMap map = mprisMetadata(now);
        EXPECT_EQ(map.value("xesam:album").toString(), "Pop") << c.heard;
        // The artist key must be absent, not merely empty, whenever the case expects no artist.
        EXPECT_EQ(map.contains("xesam:artist"), c.artist != nullptr) << c.heard;
        if (c.artist != nullptr) {
            EXPECT_EQ(map.value("xesam:artist").toStringList(),
                      QStringList{QString::fromUtf8(c.artist)});
        }
        // For a null title fromUtf8 yields an empty string, and value() of a missing key is empty
        // too, so the empty case passes whether the key is absent or empty.
        EXPECT_EQ(map.value("xesam:title").toString(), QString::fromUtf8(c.title)) << c.heard;
    }
}

TEST(NowPlayingTest, EveryNewTitleIsANewTrackWithoutTheLastOnesCover) {
    NowPlaying now;
    int changes = 0;
    // changes counts metadataChanged emissions; the check below expects 2 after the station, the
    // first title and the repeated title, so a repeat must emit nothing.
    QObject::connect(&now, &NowPlaying::metadataChanged, [&] { ++changes; });
    const auto trackId = [&] {
        return mprisMetadata(now).value("mpris:trackid").value<QDBusObjectPath>().path();
    };
    now.setStation(QStringLiteral("Pop"));
    now.setTitle(QStringLiteral("A - B"));
    const QString first = trackId();
    now.setTitle(QStringLiteral("A - B"));  // the same title again changes nothing
    EXPECT_EQ(trackId(), first);
    EXPECT_EQ(changes, 2);

    // A flat red 70x70 image lets the written file be checked by the one pixel at its centre.
    QImage cover(70, 70, QImage::Format_RGB888);
    cover.fill(Qt::red);
    now.setCover(cover);
    const QString file = now.coverFile();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(QImage(file).pixelColor(35, 35), QColor(Qt::red));
    EXPECT_EQ(mprisMetadata(now).value("mpris:artUrl").toString(),
              QUrl::fromLocalFile(file).toString());

    now.setCover(cover);  // a new picture gets a new address; the old file goes
    EXPECT_NE(now.coverFile(), file);
    EXPECT_FALSE(QFile::exists(file));

    const QString lastCover = now.coverFile();
    // A new title is a new track: a new trackid, and the cover set for the last one is dropped,
    // its file deleted and artUrl left out.
    now.setTitle(QStringLiteral("C - D"));
    EXPECT_NE(trackId(), first);
    EXPECT_TRUE(now.coverFile().isEmpty());
    EXPECT_FALSE(QFile::exists(lastCover));
    EXPECT_FALSE(mprisMetadata(now).contains("mpris:artUrl"));

    now.setCover(cover);
    // Changing station clears both the title and the cover set just before.
    now.setStation(QStringLiteral("Caz"));
    EXPECT_TRUE(now.title().isEmpty());
    EXPECT_TRUE(now.coverFile().isEmpty());
}

}  // namespace
}  // namespace velora::desktop
