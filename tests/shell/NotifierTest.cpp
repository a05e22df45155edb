// Desktop notifications against a notification service of our own on a private session bus
// (dbus-daemon started for the test), and the window's first size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QVariantMap>

#include "shell/DesktopNotifier.h"
#include "shell/WindowGeometry.h"

namespace transmuto::shell {

// What a freedesktop notification server receives; answers every Notify with the next id.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // One recorded Notify call, keeping only the fields the tests check; the replaced id and the
  // timeout are dropped.
  struct Call {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  QList<Call> calls;

 public slots:
  // The parameters follow the freedesktop Notify call, and ExportAllSlots puts this slot on the
  // bus. The reply is 40 plus the number of calls, so the first id is 41 and the second 42, never
  // the 999 used below as another program's id.
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
    calls.append({app, icon, summary, body, actions, hints});
    return static_cast<uint>(40 + calls.size());
  }
};

namespace {

// D-Bus replies and signals reach the objects only while events are processed, so this runs the
// event loop in 20 ms slices for up to 10 s. The final check lets a condition met in the last
// slice count.
template <typename Pred>
bool spinUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// A session bus of the test's own; stopped with the test.
class PrivateBus {
 public:
  // With --print-address=1 the daemon writes its address on stdout, and the first line is taken.
  // If starting or reading takes over 5 s, the address stays empty and the tests stop on that.
  PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    daemon_.start();
    if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000)) {
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  // Killing and waiting keeps the daemon from outliving the test.
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// Emitted from the service's connection on the notification path and interface, so the notifier
// sees it as coming from the notification server.
void sendSignal(QDBusConnection& bus, const QString& name, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.Notifications"), name);
  m.setArguments(args);
  bus.send(m);
}

TEST(DesktopNotifier, SendsTheNotificationAndReportsItsClick) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  // Server and app get separate connections under different names, as two programs on the bus
  // would.
  QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("svc"));
  ASSERT_TRUE(service.isConnected());
  FakeNotificationServer server;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                     QDBusConnection::ExportAllSlots));
  // Claiming the well-known name is what routes the notifier's Notify calls to this object.
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

  DesktopNotifier notifier(QDBusConnection::connectToBus(bus.address(), QStringLiteral("app")));
  QList<uint> shown;
  int activated = 0;
  QObject::connect(&notifier, &DesktopNotifier::shown, [&](uint id) { shown << id; });
  QObject::connect(&notifier, &DesktopNotifier::activated, [&] { ++activated; });

  // The id comes back asynchronously through shown, so the test waits for that before reading the
  // server's calls.
  ASSERT_TRUE(notifier.notify(QStringLiteral("转换完成"), QStringLiteral("3 个文件已转换")));
  ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }));
  ASSERT_EQ(server.calls.size(), 1);
  const auto& call = server.calls.front();
  EXPECT_EQ(call.app, QStringLiteral("Transmuto"));
  EXPECT_EQ(call.summary, QStringLiteral("转换完成"));
  EXPECT_EQ(call.body, QStringLiteral("3 个文件已转换"));
  EXPECT_TRUE(call.actions.contains(QStringLiteral("default")));
  EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("org.transmuto.Transmuto"));

  // Another program's notification, or another action of ours, raises nothing.
  sendSignal(service, QStringLiteral("ActionInvoked"), {uint(999), QStringLiteral("default")});
  sendSignal(service, QStringLiteral("ActionInvoked"), {shown.front(), QStringLiteral("other")});
  sendSignal(service, QStringLiteral("ActionInvoked"), {shown.front(), QStringLiteral("default")});
  // Only the third signal matches both the shown id (41) and "default".
  ASSERT_TRUE(spinUntil([&] { return activated > 0; }));
  // Once closed, a late click on it counts no more.
  sendSignal(service, QStringLiteral("NotificationClosed"), {shown.front(), uint(2)});
  sendSignal(service, QStringLiteral("ActionInvoked"), {shown.front(), QStringLiteral("default")});
  // The second notification acts as a barrier: the bus delivers one connection's messages in
  // order, so once its id arrives, the late click sent earlier has been handled.
  ASSERT_TRUE(notifier.notify(QStringLiteral("b"), QStringLiteral("c")));
  ASSERT_TRUE(spinUntil([&] { return shown.size() == 2; }));
  // Exactly one activation: neither the foreign id, nor the other action, nor the click after
  // closing was counted.
  EXPECT_EQ(activated, 1);
}

TEST(DesktopNotifier, WithoutTheServiceOrWithoutABusNothingIsShown) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  // No service owns the notification name on this bus. Sending still succeeds, so notify returns
  // true, and the error comes later through failed.
  DesktopNotifier lonely(QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely")));
  QString failure;
  QObject::connect(&lonely, &DesktopNotifier::failed, [&](const QString& why) { failure = why; });
  EXPECT_TRUE(lonely.notify(QStringLiteral("a"), QStringLiteral("b")));
  EXPECT_TRUE(spinUntil([&] { return !failure.isEmpty(); }));

  // An address that cannot be reached gives a connection that is not connected, so notify fails at
  // once.
  DesktopNotifier nobus(
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
  EXPECT_FALSE(nobus.notify(QStringLiteral("a"), QStringLiteral("b")));
}

TEST(WindowGeometry, FitsTheScreenItOpensOn) {
  // The expected values work out as follows. 1280x800 gives 1152x720, nine tenths of each side.
  // 1366x740 gives 1229x666, since 1229.4 is rounded down. Large screens stop at 1400x900. On
  // 1000x640, nine tenths would be 900x576, but the size is held at the 960x600 minimum. On
  // 800x600, size and minimum shrink to the screen itself. An empty screen size gives the default.
  static const struct {
    QSize available;
    QSize size;
    QSize minimum;
  } cases[] = {
      {{1280, 800}, {1152, 720}, {960, 600}},
      {{1366, 740}, {1229, 666}, {960, 600}},
      {{1920, 1080}, {1400, 900}, {960, 600}},
      {{2560, 1440}, {1400, 900}, {960, 600}},
      {{1000, 640}, {960, 600}, {960, 600}},
      {{800, 600}, {800, 600}, {800, 600}},
      {{}, {1400, 900}, {960, 600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultWindowSize(c.available), c.size) << c.available.width();
    EXPECT_EQ(MinimumWindowSize(c.available), c.minimum) << c.available.width();
  }
  // With a 30-pixel offset, 770 high gives 693 (nine tenths), and the window is centred on the
  // available area, not on the screen origin.
  const QRect g = DefaultWindowGeometry(QRect(0, 30, 1280, 770));
  EXPECT_EQ(g.size(), QSize(1152, 693));
  EXPECT_EQ(g.center(), QRect(0, 30, 1280, 770).center());
}

}  // namespace
}  // namespace transmuto::shell

#include "NotifierTest.moc"
