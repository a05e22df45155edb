/*
 * Sends desktop notifications through the freedesktop Notifications interface on the D-Bus session
 * bus. notify subscribes once to the service's ActionInvoked and NotificationClosed signals, then
 * calls Notify asynchronously. The id the server returns is kept in shown_ and announced through
 * shown; an error is announced through failed instead. A default action on a kept id emits
 * activated, and a closed notification's id is dropped, so ids of other programs' notifications
 * are ignored.
 */
#include "shell/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace transmuto::shell {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void DesktopNotifier::subscribe() {
  // subscribed_ makes the two signal connections happen once, however many notifications are sent.
  if (subscribed_) return;
  subscribed_ = true;
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(onClosed(uint, uint)));
}

bool DesktopNotifier::notify(const QString& title, const QString& body) {
  // Without a connected bus nothing is sent and false is returned. true only means the call was
  // queued, not that the notification was shown.
  if (!bus_.isConnected()) return false;
  subscribe();
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
  // server's default). The "default" action is what a click on the notification invokes.
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.transmuto.Transmuto")}};
  // Actions come in key and label pairs; here the key "default" has an empty label.
  call << QStringLiteral("Transmuto") << uint(0) << QStringLiteral("org.transmuto.Transmuto")
       << title << body << QStringList{QStringLiteral("default"), QString()} << hints << -1;
  // Asynchronous, so that a slow or stuck service never holds the window.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    // deleteLater is used rather than delete because the watcher is still inside its finished
    // emission.
    w->deleteLater();
    if (reply.isError()) {
      emit failed(reply.error().message());
      return;
    }
    shown_ << reply.value();
    emit shown(reply.value());
  });
  return true;
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
  // Clicks on notifications this object did not record, or actions other than "default", are
  // ignored.
  if (!shown_.contains(id) || action != QLatin1String("default")) return;
  emit activated();
}

void DesktopNotifier::onClosed(uint id, uint) { shown_.removeAll(id); }

}  // namespace transmuto::shell
