#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace transmuto::shell {

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Without a session bus, or without the
// service, nothing is shown and nothing fails. A click on a notification of ours (its default
// action) is reported as `activated`.
class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QObject* parent = nullptr);
  // For tests: a given connection instead of the session bus.
  DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

  // Sends one notification; false when there is no bus to send it on. The service's answer
  // arrives later as `shown` (with the notification's id) or `failed`.
  bool notify(const QString& title, const QString& body);

 signals:
  void activated();
  void shown(uint id);
  void failed(const QString& reason);

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onClosed(uint id, uint reason);

 private:
  void subscribe();

  QDBusConnection bus_;
  bool subscribed_ = false;
  QList<uint> shown_;  // Ids of our notifications still on screen.
};

}  // namespace transmuto::shell
