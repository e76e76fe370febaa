// Notifications of heard titles, sent to a notification service of the test's own on a
// private bus.
#include "desktop/title_notifier.h"

#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include "desktop/private_bus.h"

namespace velora {
namespace {

struct Notification {
    uint replaces = 0;
    QString summary;
    QString body;
    QVariantMap hints;
    qint64 atMs = 0;  // when it arrived, from the fake's start
};

// The desktop's notification service, as far as the player uses it.
class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    FakeNotifications() { clock.start(); }
    std::vector<Notification> received;
    QElapsedTimer clock;

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.push_back({replaces, summary, body, hints, clock.elapsed()});
        return replaces != 0 ? replaces : 41;  // a replaced notification keeps its id
    }
};

class TitleNotifierTest : public ::testing::Test {
protected:
    TitleNotifierTest() : service(QDBusConnection::connectToBus(bus.address(), "notifications")) {
        cover.fill(Qt::red);
    }
    ~TitleNotifierTest() override {
        service.unregisterService(desktop::TitleNotifier::kService);
        QDBusConnection::disconnectFromBus("notifications");
    }
    void registerService() {
        ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &fake,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(desktop::TitleNotifier::kService));
    }
    // Waits until `n` notifications have come, then a while longer for any that should not.
    void expectReceived(size_t n) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake.received.size() >= n; }, 30000));
        QTest::qWait(desktop::TitleNotifier::kMinGapMs + 500);
        EXPECT_EQ(fake.received.size(), n);
    }

    test::PrivateBus bus;
    QDBusConnection service;
    FakeNotifications fake;
    desktop::NowPlaying now;
    QImage cover{512, 512, QImage::Format_RGB32};
};

TEST_F(TitleNotifierTest, OneNotificationPerTitleWithTheCoverThatComesWithinASecond) {
    desktop::TitleNotifier notifier(now, bus.connect());
    now.setStation("Pop");
    now.setTitle("A - B");  // no service yet: nothing is sent, nothing breaks
    QTest::qWait(desktop::TitleNotifier::kCoverWaitMs + 200);
    registerService();

    now.setTitle("C - D");
    QTest::qWait(200);
    now.setCover(cover);  // within the second: it goes with its title
    expectReceived(1);
    EXPECT_EQ(fake.received[0].replaces, 0u);
    EXPECT_EQ(fake.received[0].summary, "C - D");
    EXPECT_EQ(fake.received[0].body, "Pop");
    EXPECT_TRUE(fake.received[0].hints.value("image-path").toString().startsWith("file://"));
    EXPECT_EQ(notifier.shownId(), 41u);

    now.setTitle("");  // an advert is not told
    now.setTitle("E - F");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.received.size() >= 2; }, 30000));
    now.setCover(cover);    // too late: not told again
    now.setStation("Caz");  // another station alone is not a heard title
    now.setTitle("G - H");  // what follows it is
    expectReceived(3);
    EXPECT_EQ(fake.received[1].replaces, 41u);
    EXPECT_EQ(fake.received[1].summary, "E - F");
    EXPECT_FALSE(fake.received[1].hints.contains("image-path"));
    EXPECT_EQ(fake.received[2].summary, "G - H");
    EXPECT_EQ(fake.received[2].body, "Caz");
}

TEST_F(TitleNotifierTest, TitlesEverySecondAreToldAtMostOnceEveryFewSeconds) {
    desktop::TitleNotifier notifier(now, bus.connect());
    registerService();
    now.setStation("Pop");
    constexpr int kTitles = 8;
    for (int i = 0; i < kTitles; ++i) {
        now.setTitle(QStringLiteral("Song %1").arg(i));
        if (i % 2 == 0) {
            now.setCover(cover);
        }
        QTest::qWait(1000);  // the stream's pace
    }
    // The newest title is told in the end, once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !fake.received.empty() &&
                   fake.received.back().summary == QStringLiteral("Song %1").arg(kTitles - 1);
        },
        30000));
    QTest::qWait(desktop::TitleNotifier::kMinGapMs + 500);
    const auto& got = fake.received;
    EXPECT_LE(got.size(),
              static_cast<size_t>(kTitles * 1000 / desktop::TitleNotifier::kMinGapMs + 2));
    QStringList told;
    for (size_t i = 0; i < got.size(); ++i) {
        told.append(got[i].summary);
        if (i > 0) {
            // Timed as they arrive: the bus may deliver one a little late, the next on time.
            EXPECT_GE(got[i].atMs - got[i - 1].atMs, desktop::TitleNotifier::kMinGapMs - 500)
                << got[i].summary.toStdString();
        }
    }
    EXPECT_EQ(told.removeDuplicates(), 0) << told.join(", ").toStdString();
}

}  // namespace
}  // namespace velora

#include "title_notifier_test.moc"
