/*
 * Checks the window's start-up against a simulated directory service. It covers the single request
 * FormCreate sends and its exact bytes, how the saved value ayar1 picks the start station, when
 * the selector hides, the update offer, a failed request and a sound output that will not open. It
 * also covers how the environment derives the application title and instance name from the
 * executable's file name. Each test or case builds its own TestWorld, so settings, stations and
 * recorded requests never carry over, and FormShow always comes after FormCreate.
 */
#include <gtest/gtest.h>

#include "service/device_identity.h"
#include "support/recorders.h"
#include "ui/main_window.h"

namespace velora {
namespace {

using test::TestWorld;

std::vector<sim::StationEntry> stations(int n) {
    std::vector<sim::StationEntry> list;
    for (int i = 0; i < n; ++i) {
        const std::string s = std::to_string(i);
        list.push_back({s, "Station " + s, "http://stream/" + s, "http://advert/" + s,
                        "http://page/" + s, "http://a/" + s, "http://b/" + s, "g"});
    }
    return list;
}

TEST(StartUp, DirectoryRequestOnTheWireAndSelectorFilled) {
    TestWorld world;
    // The saved ayar1=2 reappears below as the rid query value of the directory request.
    world.writeSettings("[ayar]\nayar1=2\n");
    world.service.setStations(stations(3));
    ui::TForm1 form(world.env);
    ASSERT_TRUE(form.FormCreate());

    const auto requests = world.server.requests();
    // Start-up sends exactly one request to the server: the directory fetch.
    ASSERT_EQ(requests.size(), 1u);
    // The request is compared byte for byte, so the header order, the CRLF line endings and the
    // mac value from GetMacAddress all count; Host carries the simulator's own host and port.
    EXPECT_EQ(requests[0].raw,
              "GET /xml.aspx?i=velora&mac=" + service::GetMacAddress().toStdString() +
                  "&v=1003&rid=2 HTTP/1.1\r\n"
                  "Content-Type: text/html\r\n"
                  "Host: " +
                  world.server.hostPort() +
                  "\r\n"
                  "Accept: text/html, */*\r\n"
                  "Accept-Encoding: UTF-8, identity\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
    EXPECT_EQ(form.StationCount, 3);
    ASSERT_EQ(form.cb_radyosec->count(), 3);
    EXPECT_EQ(form.cb_radyosec->itemText(2), "Station 2");
    EXPECT_EQ(form.cb_radyosec->currentIndex(), 0);
    EXPECT_FALSE(form.cb_radyosec->isHidden());
    // Start-up clears lbl_kbit; the failed-request test shows its text when that step is skipped.
    EXPECT_EQ(form.lbl_kbit->text(), "");
    EXPECT_TRUE(world.dialogs.boxes.isEmpty());
    EXPECT_EQ(world.quitRequests, 0);
    EXPECT_EQ(form.width(), 320);
    EXPECT_EQ(form.height(), 480);
}

TEST(StartUp, SavedIndexPicksTheStartStation) {
    struct Case {
        const char* settings;
        int selected;
        QString streamUrl;
    };
    const Case cases[] = {
        {"[ayar]\nayar1=1\n", 1, "http://stream/1"},
        {"[ayar]\nayar1=3\n", 0, "http://stream/0"},  // at or above the count: the first
        {"[ayar]\nayar1=-1\n", -1, ""},               // negative: no station at all
        {"", 0, "http://stream/0"},                   // no settings: the first
    };
    // A fresh world per case keeps one case's settings file from reaching the next.
    for (const Case& c : cases) {
        TestWorld world;
        world.writeSettings(c.settings);
        world.service.setStations(stations(3));
        // The output opens with the start station's name already given, so that the
        // start's own naming finds nothing to change.
        QStringList output;
        // The recorder keeps the order of calls: the name comes before the open, and with ayar1=-1
        // the output opens with no name at all.
        world.env.nameAudioStream = [&](const QString& name) { output << "name " + name; };
        world.env.openAudioOutput = [&] {
            output << "open";
            return 0;
        };
        ui::TForm1 form(world.env);
        form.FormCreate();
        const QStringList expected =
            c.selected >= 0 ? QStringList{"name Station " + QString::number(c.selected), "open"}
                            : QStringList{"open"};
        EXPECT_EQ(output, expected) << c.settings;
        // The stream and link fields are checked only after FormShow; the output order was checked
        // before it.
        form.FormShow();
        EXPECT_EQ(form.cb_radyosec->currentIndex(), c.selected) << c.settings;
        EXPECT_EQ(form.StationStreamUrl, c.streamUrl) << c.settings;
        // The link fields are checked only when some station was picked.
        if (c.selected >= 0) {
            const QString n = QString::number(c.selected);
            EXPECT_EQ(form.AdvertUrl, "http://advert/" + n);
            EXPECT_EQ(form.StationPageUrl, "http://page/" + n);
            EXPECT_EQ(form.LinkA, "http://a/" + n);
            EXPECT_EQ(form.LinkB, "http://b/" + n);
            EXPECT_EQ(form.CoverArtMode, "g");
        }
    }
}

TEST(StartUp, ASingleStationHidesTheSelector) {
    TestWorld world;
    world.service.setStations(stations(1));
    ui::TForm1 form(world.env);
    form.FormCreate();
    // With a single station, Label6 is hidden together with the selector.
    EXPECT_TRUE(form.cb_radyosec->isHidden());
    EXPECT_TRUE(form.Label6->isHidden());
}

TEST(StartUp, UpdateOfferOpensTheDownloadAndRequestsAQuit) {
    TestWorld world;
    // With a version and a download URL on the service, FormCreate shows one information box,
    // opens that URL and requests one quit.
    world.service.setVersion("1004");
    world.service.setDownloadUrl("http://get.example/velora-1004.exe");
    world.service.setStations(stations(2));
    ui::TForm1 form(world.env);
    // The shell opens only after the box was answered.
    world.dialogs.onBox = [&] { EXPECT_TRUE(world.shell.opened.isEmpty()); };
    form.FormCreate();
    ASSERT_EQ(world.dialogs.boxes.size(), 1);
    EXPECT_EQ(world.dialogs.boxes[0].kind, "information");
    EXPECT_EQ(world.dialogs.boxes[0].title, "diraz-velora");
    EXPECT_EQ(world.dialogs.boxes[0].text,
              "Programin Yeni Versiyonu Cikmistir.\r\nIndirip Kurunuz.");
    EXPECT_EQ(world.shell.opened, QStringList{"http://get.example/velora-1004.exe"});
    EXPECT_EQ(world.quitRequests, 1);
    // Start-up goes on: the stations are there and the start station is chosen.
    EXPECT_EQ(form.cb_radyosec->count(), 2);
    form.FormShow();
    EXPECT_EQ(form.StationStreamUrl, "http://stream/0");
}

TEST(StartUp, FailedRequestShowsItsMessageAndSkipsTheRest) {
    TestWorld world;
    // overrideNext changes only the next /xml.aspx answer, which is the one request start-up
    // sends.
    world.server.overrideNext("/xml.aspx", sim::Response::error(500, "Internal Server Error"));
    ui::TForm1 form(world.env);
    form.FormCreate();
    ASSERT_EQ(world.dialogs.boxes.size(), 1);
    EXPECT_EQ(world.dialogs.boxes[0].text,
              "İnternet bağlantınızı kontrol edip programı tekrar çalıştırınız...");
    EXPECT_EQ(world.quitRequests, 1);
    EXPECT_EQ(form.StationCount, 0);
    EXPECT_EQ(form.cb_radyosec->count(), 0);
    EXPECT_EQ(form.lbl_kbit->text(), "32 Kbit / Saniye");  // step 10 never ran
    form.FormShow();  // the window is still shown once; no station is defined
    EXPECT_EQ(form.StationStreamUrl, "");
}

TEST(StartUp, NoSoundOutputEndsTheProgramWithTheEngineCode) {
    TestWorld world;
    // A nonzero code from openAudioOutput makes FormCreate return false and puts that code into
    // the box text.
    world.env.openAudioOutput = [] { return 3; };
    ui::TForm1 form(world.env);
    EXPECT_FALSE(form.FormCreate());
    ASSERT_EQ(world.dialogs.boxes.size(), 1);
    // This box has an empty title, unlike the update box.
    EXPECT_EQ(world.dialogs.boxes[0].title, "");
    EXPECT_EQ(world.dialogs.boxes[0].text, "Ses Kartı Açılamadı\r\n(Hata Kodu: 3)");
}

TEST(StartUp, ApplicationTitleAndInstanceName) {
    struct Case {
        const char* file;
        const char* title;
        const char* instance;
    };
    // The expected values are what applicationTitle and instanceName must yield: "diraz-velora"
    // keeps its whole name as title but gets only "diraz-ve" as instance, and "abc" gets an empty
    // instance.
    const Case cases[] = {{"DIRAZ.VELORA.EXE", "Diraz", "DIRAZ.VELORA"},
                          {"player.exe", "player", "player"},
                          {"diraz-velora", "diraz-velora", "diraz-ve"},
                          {"abc", "abc", ""}};
    for (const Case& c : cases) {
        // A bare Environment with only executablePath set is enough for both functions.
        ui::Environment env;
        env.executablePath = QStringLiteral("/opt/x/") + c.file;
        EXPECT_EQ(env.applicationTitle(), c.title);
        EXPECT_EQ(env.instanceName(), c.instance);
    }
}

}  // namespace
}  // namespace velora
