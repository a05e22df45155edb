/*
 * Carries file lists from a later start to the running window over a local socket. handToRunning
 * connects, checks the peer's user, writes one compact JSON line {"files":[...]} and waits for an
 * "ok" line. On the other side, listen and accept read one line per connection, answer "ok",
 * disconnect and emit filesReceived. listen expects handToRunning to have failed first, so a path
 * it cannot take is treated as left behind.
 */
#include "shell/SingleInstance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>

#include "backend/utils/Logger.h"

namespace transmuto::shell {

namespace {

// A request is one line of JSON; anything longer than this is not ours.
constexpr qint64 kMaxRequest = 4 * 1024 * 1024;
// sockaddr_un holds 108 bytes with the terminating NUL.
constexpr int kMaxSocketPath = 100;

// Asks the kernel (SO_PEERCRED) for the peer's credentials and compares its uid with this
// process's effective uid; a missing descriptor or a failing call counts as another user.
bool peerIsSameUser(const QLocalSocket& socket) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  const auto fd = static_cast<int>(socket.socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Keeps only string entries that are absolute paths. Malformed JSON, a missing "files" key or a
// non-array gives an empty list, which is still answered and emitted.
QStringList filesOf(const QByteArray& line) {
  QStringList files;
  const QJsonDocument doc = QJsonDocument::fromJson(line);
  for (const QJsonValue& v : doc.object().value(QStringLiteral("files")).toArray()) {
    if (v.isString() && QFileInfo(v.toString()).isAbsolute()) files << v.toString();
  }
  return files;
}

}  // namespace

// The key is the first 16 hex digits of SHA-256 of the cleaned folder, so "/data" and "/data/"
// share a socket. A candidate is taken only when its UTF-8 length is at most kMaxSocketPath. The
// unchecked temporary-folder path adds the effective uid.
QString SingleInstance::SocketPath(const QString& data_dir) {
  const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(data_dir).toUtf8(),
                                                  QCryptographicHash::Sha256)
                             .toHex()
                             .left(16);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  QStringList candidates;
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
    candidates << runtime + QStringLiteral("/transmuto-") + QString::fromLatin1(key) + ".sock";
  }
  candidates << QDir::cleanPath(data_dir) + QStringLiteral("/instance.sock");
  for (const QString& c : candidates) {
    if (c.toUtf8().size() <= kMaxSocketPath) return c;
  }
  return QDir::tempPath() + QStringLiteral("/transmuto-%1-%2.sock")
                                .arg(::geteuid())
                                .arg(QString::fromLatin1(key));
}

SingleInstance::SingleInstance(QString socket_path, QObject* parent)
    : QObject(parent), path_(std::move(socket_path)) {
  // UserAccessOption limits access to the socket to this process's user.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::handToRunning(const QStringList& files, int timeout_ms) const {
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(timeout_ms)) return false;
  if (!peerIsSameUser(socket)) {
    logger::Info("Ignoring a window socket of another user at %s", path_.toStdString());
    return false;
  }
  const QJsonObject request{{"files", QJsonArray::fromStringList(files)}};
  socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeout_ms)) return false;
  }
  return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen() {
  if (server_.listen(path_)) return true;
  // Nobody answered on it (the caller tried first), so the socket is a crashed window's.
  QLocalServer::removeServer(path_);
  if (server_.listen(path_)) return true;
  logger::Error("Cannot listen for later starts at %s: %s", path_.toStdString(),
                server_.errorString().toStdString());
  return false;
}

void SingleInstance::accept() {
  // Each connection deletes itself when it disconnects, and the QPointer lets the lambda notice a
  // socket already gone. A request is read only once a whole line has arrived; more than
  // kMaxRequest bytes without a newline aborts the connection.
  while (QLocalSocket* raw = server_.nextPendingConnection()) {
    QPointer<QLocalSocket> socket(raw);
    connect(raw, &QLocalSocket::disconnected, raw, &QObject::deleteLater);
    if (!peerIsSameUser(*raw)) {
      raw->abort();
      continue;
    }
    connect(raw, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket) return;
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) socket->abort();
        return;
      }
      const QStringList files = filesOf(socket->readLine(kMaxRequest));
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      emit filesReceived(files);
    });
  }
}

}  // namespace transmuto::shell
