// Notifications of heard titles, sent to a notification service of the test's own on a
// private bus.
#include "desktop/title_notifier.h"

#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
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
};

// The desktop's notification service, as far as the player uses it.
class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<Notification> received;

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.push_back({replaces, summary, body, hints});
        return replaces != 0 ? replaces : 41;  // a replaced notification keeps its id
    }
};

TEST(TitleNotifier, EachHeardTitleReplacesTheOneNotificationCoverIncluded) {
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "notifications");
    FakeNotifications fake;
    desktop::NowPlaying now;
    desktop::TitleNotifier notifier(now, bus.connect());

    now.setStation("Pop");
    now.setTitle("A - B");  // no service yet: nothing is sent, nothing breaks
    ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(desktop::TitleNotifier::kService));

    now.setTitle("C - D");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.shownId() == 41; }, 30000));
    QImage cover(512, 512, QImage::Format_RGB32);
    cover.fill(Qt::red);
    now.setCover(cover);  // the cover of the same title updates its notification
    now.setTitle("");     // an advert is not told
    now.setTitle("E - F");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.received.size() >= 3; }, 30000));
    now.setStation("Caz");  // another station alone is not a heard title
    now.setTitle("G - H");  // what follows it is
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.received.size() >= 4; }, 30000));
    ASSERT_EQ(fake.received.size(), 4u);
    EXPECT_EQ(fake.received[3].summary, "G - H");
    EXPECT_EQ(fake.received[3].body, "Caz");
    const Notification& first = fake.received[0];
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.summary, "C - D");
    EXPECT_EQ(first.body, "Pop");
    EXPECT_FALSE(first.hints.contains("image-path"));
    EXPECT_EQ(fake.received[1].replaces, 41u);
    EXPECT_EQ(fake.received[1].summary, "C - D");
    EXPECT_TRUE(fake.received[1].hints.value("image-path").toString().startsWith("file://"));
    EXPECT_EQ(fake.received[2].replaces, 41u);
    EXPECT_EQ(fake.received[2].summary, "E - F");
    service.unregisterService(desktop::TitleNotifier::kService);
    QDBusConnection::disconnectFromBus("notifications");
}

}  // namespace
}  // namespace velora

#include "title_notifier_test.moc"
