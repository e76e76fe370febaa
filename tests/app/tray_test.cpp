// The real program in a tray: a private X display and session bus, with the test as the
// desktop's tray host. Choosing a station in the tray's menu (over the bus, as the tray
// does) starts it as the selector would.
#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/private_bus.h"
#include "sim/demo.h"

namespace velora {
namespace {

// The tray host's side of the status-notifier protocol: items register here.
class FakeWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // The item reads these properties over the bus; a registered host lets it register itself.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }
    QString itemOwner;  // the bus connection of the registered item

public slots:
    // `message.service()` is the caller's unique bus name, which the test later uses as the
    // destination for menu calls.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        itemOwner = message.service();
        m_items.append(service);
    }
    // Accepted and ignored.
    void RegisterStatusNotifierHost(const QString&) {}

private:
    QStringList m_items;
};

// Menu item ids by label, read from a dbusmenu layout (ia{sv}av), depth first.
void readLayout(const QDBusArgument& node, QMap<QString, int>& ids) {
    int id = 0;
    QVariantMap properties;
    // Each node is a structure of id, property map and an array of variant-wrapped children.
    // Children are read before the node's own label is recorded, and a repeated label keeps the id
    // inserted last.
    node.beginStructure();
    node >> id >> properties;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(child.variant().value<QDBusArgument>(), ids);
    }
    node.endArray();
    node.endStructure();
    if (properties.contains("label")) {
        ids.insert(properties.value("label").toString(), id);
    }
}

TEST(TrayTest, AStationChosenInTheTrayMenuStartsAsASelectionDoes) {
    QProcess display;
    display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return display.canReadLine(); }, 30000)) << "no Xvfb";
    const QString screen = ":" + QString::fromLatin1(display.readLine()).trimmed();
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // A named connection, so it can be disconnected by name at the end.
    QDBusConnection host = QDBusConnection::connectToBus(bus.address(), "tray-host");
    FakeWatcher watcher;
    ASSERT_TRUE(host.registerObject(
        "/StatusNotifierWatcher", &watcher,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    // Owning the well-known watcher name is what lets the player find this watcher.
    ASSERT_TRUE(host.registerService("org.kde.StatusNotifierWatcher"));

    sim::Server server;
    sim::StationService service(server);
    service.setStations(sim::demoStations(server));
    QTemporaryDir runtime;
    QProcess player;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", screen);
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    e.insert("XDG_RUNTIME_DIR", runtime.path());
    e.insert("SDL_AUDIODRIVER", "dummy");
    e.insert("VELORA_DIALOGS", "stderr");
    e.insert("VELORA_SHELL", "stderr");
    e.insert("VELORA_SERVICE_HOST", QString::fromStdString(server.hostPort()));
    player.setProcessEnvironment(e);
    player.start(QStringLiteral(VELORA_PROGRAM_PATH), {});
    // An owner is set only once the player's tray item has registered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.itemOwner.isEmpty(); }, 30000))
        << player.readAllStandardError().constData();

    QMap<QString, int> ids;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // GetLayout from root 0, depth -1 for all levels, no property filter; argument 1 of
            // the reply is the layout. Retried because station entries can appear only after the
            // directory has arrived.
            QDBusMessage get = QDBusMessage::createMethodCall(
                watcher.itemOwner, "/MenuBar", "com.canonical.dbusmenu", "GetLayout");
            get << 0 << -1 << QStringList();
            QDBusPendingCall pending = host.asyncCall(get);
            if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000) ||
                pending.reply().arguments().size() < 2) {
                return false;
            }
            ids.clear();
            readLayout(pending.reply().arguments()[1].value<QDBusArgument>(), ids);
            return ids.contains(QString::fromUtf8("Diraz Velora Türkü"));
        },
        30000));
    for (const char* label :
         {"Durdur", "Duraklat", "30 sn Geri", "Canlı Yayına Dön", "Son Dinlenenler",
          "Diraz Velora Pop", "Diraz Velora Caz", "Pencereyi Göster", "Çıkış"}) {
        EXPECT_TRUE(ids.contains(QString::fromUtf8(label))) << label;
    }

    // Requests made before the click are skipped.
    const std::size_t before = server.requests().size();
    QDBusMessage click = QDBusMessage::createMethodCall(watcher.itemOwner, "/MenuBar",
                                                        "com.canonical.dbusmenu", "Event");
    // Event arguments are the item id, the event name, its data and a timestamp.
    click << ids.value(QString::fromUtf8("Diraz Velora Türkü")) << QString("clicked")
          << QVariant::fromValue(QDBusVariant(0)) << 0u;
    host.asyncCall(click);
    const auto asked = [&] {
        std::string out;
        const auto requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            if (requests[i].path.find("turku") != std::string::npos) {
                out += requests[i].path + " ";
            }
        }
        return out;
    };
    // rfind at position 0 is a prefix test: the first "turku" requests after the click must be the
    // station, then its stream.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return asked().rfind("/station/turku /stream/turku ", 0) == 0; }, 30000))
        << asked();

    // Player first, then the host's name and connection, then the display it was drawing on.
    player.terminate();
    player.waitForFinished(10000);
    host.unregisterService("org.kde.StatusNotifierWatcher");
    QDBusConnection::disconnectFromBus("tray-host");
    display.terminate();
    display.waitForFinished(10000);
}

}  // namespace
}  // namespace velora

#include "tray_test.moc"
