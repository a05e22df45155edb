#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace transmuto::shell {

// Keeps one window per data folder. The first start listens on a local socket; a later start
// hands its files to it over that socket and exits. Both ends check that the other runs as the
// same user, so a socket planted by someone else neither receives nor answers.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket for a data folder: in $XDG_RUNTIME_DIR when there is one, else in the data
  // folder itself, else (a path too long for a socket address) in the temporary folder.
  static QString SocketPath(const QString& data_dir);

  explicit SingleInstance(QString socket_path, QObject* parent = nullptr);

  // Hands `files` to the window already running and waits for its receipt. False when no window
  // answers (none runs, or it did not confirm within `timeout_ms`).
  bool handToRunning(const QStringList& files, int timeout_ms = 5000) const;

  // Starts answering later starts. A socket left behind by a window that crashed is replaced.
  bool listen();

 signals:
  // Files another start asked to open (possibly none: it only wants the window raised).
  void filesReceived(const QStringList& files);

 private:
  void accept();

  QString path_;
  QLocalServer server_;
};

}  // namespace transmuto::shell
