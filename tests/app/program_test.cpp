// The real program, started as a process against the simulator, with its boxes and
// shell written to stderr.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/private_bus.h"
#include "sim/demo.h"
#include "support/qt_printers.h"
#include "support/wait.h"

namespace velora {
namespace {

// Fixture shared by every test: a simulated station server with its station list, a private
// session bus, and temporary folders that the started programs use as runtime folder and TMPDIR.
// Each test gets fresh ones.
class ProgramTest : public ::testing::Test {
protected:
    // `service` is built on `server`, which works because `server` is declared before it and
    // members are initialised in declaration order.
    ProgramTest() : service(server) { service.setStations(sim::demoStations(server)); }

    // A link to the program under `name`: the name decides the instance.
    QString programNamed(const QString& name) {
        // The link's file name is what tells two runs apart, so links to the same binary under
        // different names count as different programs.
        const QString link = dir.filePath(name);
        QFile::link(QStringLiteral(VELORA_PROGRAM_PATH), link);
        return link;
    }

    // Each run is one user's: `runtimeFolder` is that user's runtime folder.
    std::unique_ptr<QProcess> start(const QString& program, const char* audioDriver = "dummy",
                                    const QString& runtimeFolder = {}) {
        // Without `runtimeFolder`, every start shares the fixture's runtime folder and so counts
        // as the same user contending for one lock. TMPDIR points at `temporary` so leftovers can
        // be listed, and the stderr settings turn message boxes and shell opens into log lines the
        // tests search for.
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_RUNTIME_DIR", runtimeFolder.isEmpty() ? runtime.path() : runtimeFolder);
        e.insert("TMPDIR", temporary.path());
        e.insert("SDL_AUDIODRIVER", audioDriver);
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("VELORA_DIALOGS", "stderr");
        e.insert("VELORA_SHELL", "stderr");
        e.insert("VELORA_SERVICE_HOST", QString::fromStdString(server.hostPort()));
        // Never the desktop's session bus: a bus of the test's own.
        e.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        // These categories carry the lines the raise test waits for, such as the session-bus
        // announcement and "window brought forward".
        e.insert("QT_LOGGING_RULES", "velora.desktop.info=true;velora.ui.desktop.info=true");
        p->setProcessEnvironment(e);
        // The start is asynchronous; callers wait on directory requests or on the process
        // finishing.
        p->start(program, {});
        return p;
    }

    // Counts requests for /xml.aspx, which the tests use as the sign that a run got past the
    // instance lock.
    size_t directoryRequests() const {
        size_t n = 0;
        for (const auto& r : server.requests()) {
            n += r.path == "/xml.aspx" ? 1 : 0;
        }
        return n;
    }

    // Polls every 20 ms for up to 10 s and returns false if the count is never reached.
    bool waitForDirectoryRequests(size_t count) {
        return test::waitUntil([&] { return directoryRequests() >= count; },
                               std::chrono::seconds(10), std::chrono::milliseconds(20));
    }

    // A unique name per run, so parallel runs never share an instance.
    QString uniqueName(const char* stem) {
        // For example, stem "velora-one" in test process 4242 gives "velora-one-4242.bin".
        return QStringLiteral("%1-%2.bin").arg(stem).arg(QCoreApplication::applicationPid());
    }

    sim::Server server;
    sim::StationService service;
    QTemporaryDir dir;
    QTemporaryDir runtime;
    test::PrivateBus bus;
    QTemporaryDir temporary;  // the programs' TMPDIR
};

// Display variables are removed, and "--unknown" follows each option, so the option alone must
// decide the answer. `option[2]` is 'v' for "--version" and `option[1]` is 'v' for "-v"; those
// expect the version line, while the help options are expected to mention "--version".
TEST_F(ProgramTest, HelpAndVersionAnswerWithoutADisplay) {
    for (const char* option : {"--help", "-h", "--version", "-v"}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("DISPLAY");
        e.remove("WAYLAND_DISPLAY");
        e.remove("QT_QPA_PLATFORM");
        e.insert("VELORA_SERVICE_HOST", QString::fromStdString(server.hostPort()));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(VELORA_PROGRAM_PATH), {QString::fromLatin1(option), "--unknown"});
        ASSERT_TRUE(p.waitForFinished(10000)) << option;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(p.exitCode(), 0) << option;
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_TRUE(out.contains(option[2] == 'v' || option[1] == 'v' ? "Diraz Velora 1.0.3\n"
                                                                      : "--version"))
            << option << ": " << out.constData();
    }
    // Zero requests means none of the four runs reached the player.
    EXPECT_EQ(directoryRequests(), 0u);  // the player never started
}

TEST_F(ProgramTest, ASecondStartBringsTheRunningWindowForward) {
    ASSERT_FALSE(bus.address().isEmpty());
    const QString program = programNamed(uniqueName("velora-raise"));
    auto running = start(program);
    QByteArray log;
    // `log` accumulates across calls, so text printed before an earlier wait is still found by a
    // later one.
    const auto logged = [&](const char* text) {
        return QTest::qWaitFor(
            [&] { return (log += running->readAllStandardError()).contains(text); }, 30000);
    };
    // The second start waits until the first is announced on the bus, so there is a running window
    // to raise.
    ASSERT_TRUE(logged("media controls on the session bus"));
    // Same link and same runtime folder, hence the same instance.
    auto second = start(program);
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    const QByteArray secondLog = second->readAllStandardError();
    EXPECT_TRUE(secondLog.contains("Program henüz açık ikinci kez açamazsınız"));
    EXPECT_TRUE(secondLog.contains("to raise its window: done")) << secondLog.constData();
    EXPECT_TRUE(logged("window brought forward")) << log.constData();
    running->terminate();
    running->waitForFinished(5000);
}

TEST_F(ProgramTest, ASecondInstanceOfTheSameNameIsRefused) {
    const QString first = programNamed(uniqueName("velora-one"));
    auto running = start(first);
    // Once the first run has asked for the directory, it holds the lock.
    ASSERT_TRUE(waitForDirectoryRequests(1));

    auto second = start(first);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardError().contains(
        "[information box] : Program henüz açık ikinci kez açamazsınız"));
    // Still one: the refused run never reached the request.
    EXPECT_EQ(directoryRequests(), 1u);

    // Another name is another program.
    auto other = start(programNamed(uniqueName("velora-two")));
    EXPECT_TRUE(waitForDirectoryRequests(2));
    // Not finishing within 200 ms means the first process is still alive.
    EXPECT_FALSE(running->waitForFinished(200));  // the first one still runs
    for (auto* p : {running.get(), other.get()}) {
        p->terminate();
        p->waitForFinished(5000);
    }
}

TEST_F(ProgramTest, TheInstanceIsPerUserGivenUpOnEveryWayOutAndTakenOverFromTheDead) {
    const QString program = programNamed(uniqueName("velora-user"));
    QTemporaryDir otherUser;
    auto mine = start(program);
    ASSERT_TRUE(waitForDirectoryRequests(1));
    // A different runtime folder stands for a different user, so this run is not refused and makes
    // the second request.
    auto theirs = start(program, "dummy", otherUser.path());
    ASSERT_TRUE(waitForDirectoryRequests(2));
    EXPECT_FALSE(theirs->waitForFinished(200));

    // Killed outright, the holder leaves its lock behind; the next run takes it over.
    mine->kill();
    ASSERT_TRUE(mine->waitForFinished(5000));
    auto again = start(program);
    // A third request proves the new run took over the dead holder's lock.
    ASSERT_TRUE(waitForDirectoryRequests(3));
    EXPECT_FALSE(again->waitForFinished(200));

    // Ended by the desktop, or by the program itself, the lock goes with the process.
    const auto lockFiles = [](const QTemporaryDir& folder) {
        // Lock files are matched by the "velora-instance-*" pattern in a runtime folder.
        return QDir(folder.path()).entryList({QStringLiteral("velora-instance-*")}, QDir::Files);
    };
    // terminate() sends SIGTERM; the run must exit with code 0 and leave no lock file.
    again->terminate();
    ASSERT_TRUE(again->waitForFinished(5000));
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_TRUE(lockFiles(runtime).isEmpty());

    server.setRefusing(true);  // the failed request ends the program through its message loop
    auto ended = start(program);
    ASSERT_TRUE(ended->waitForFinished(10000));
    EXPECT_TRUE(lockFiles(runtime).isEmpty());
    // Only this user's lock is gone; the other user's run still holds its own.
    EXPECT_FALSE(lockFiles(otherUser).isEmpty());
    theirs->terminate();
    theirs->waitForFinished(5000);
}

TEST_F(ProgramTest, NoTemporaryFolderOutlivesTheProgramOnAnyWayOut) {
    const auto leftovers = [this] {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    // Ended by the desktop while it runs.
    auto running = start(programNamed(uniqueName("velora-tmp")));
    ASSERT_TRUE(waitForDirectoryRequests(1));
    // Checked non-empty first, so that an empty folder afterwards shows cleanup and not that
    // nothing was ever made.
    ASSERT_FALSE(leftovers().isEmpty());  // the cover folder exists while it runs
    running->terminate();
    ASSERT_TRUE(running->waitForFinished(5000));
    EXPECT_EQ(leftovers(), QStringList());
    // Ended through its message loop (the directory request fails).
    server.setRefusing(true);
    auto failed = start(programNamed(uniqueName("velora-tmp-offline")));
    ASSERT_TRUE(failed->waitForFinished(10000));
    EXPECT_EQ(leftovers(), QStringList());
    // Ended at once without a sound output.
    server.setRefusing(false);
    auto mute = start(programNamed(uniqueName("velora-tmp-mute")), "no-such-driver");
    ASSERT_TRUE(mute->waitForFinished(10000));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(ProgramTest, UpdateOfferAndFailedRequestEndTheProgramWithCodeZero) {
    // With this version and download URL, the program is expected to show the update message, open
    // the URL through the shell and exit.
    service.setVersion("1004");
    service.setDownloadUrl("http://get.example/new");
    auto update = start(programNamed(uniqueName("velora-update")));
    ASSERT_TRUE(update->waitForFinished(10000));
    EXPECT_EQ(update->exitCode(), 0);
    const QByteArray updateLog = update->readAllStandardError();
    EXPECT_TRUE(updateLog.contains("Programin Yeni Versiyonu Cikmistir.\r\nIndirip Kurunuz."));
    EXPECT_TRUE(updateLog.contains("[shell open] http://get.example/new"));

    server.setRefusing(true);
    auto failed = start(programNamed(uniqueName("velora-offline")));
    ASSERT_TRUE(failed->waitForFinished(10000));
    EXPECT_EQ(failed->exitCode(), 0);
    EXPECT_TRUE(failed->readAllStandardError().contains(
        "İnternet bağlantınızı kontrol edip programı tekrar çalıştırınız..."));
}

TEST_F(ProgramTest, WithoutASoundOutputTheProgramEndsBeforeItsWindowShows) {
    auto p = start(programNamed(uniqueName("velora-mute")), "no-such-driver");
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(p->readAllStandardError().contains(
        "[information box] : Ses Kartı Açılamadı\r\n(Hata Kodu: 3)"));
    // The directory was asked for; no stream ever was.
    EXPECT_EQ(directoryRequests(), server.requests().size());
}

}  // namespace
}  // namespace velora
