/*
 * Implements the engine's shell interface on Qt. Events from any thread are serialised into a
 * mutex-guarded list, and a single queued `flush` per batch joins them into one JSON array and
 * emits `eventsReady` on the UI thread. File and folder pickers answer from `DialogSeam` when it
 * is active. Otherwise they show Qt dialogs on the UI thread, blocking the caller until they
 * close. Addresses go through `OpenExternal`, which admits only file paths and http(s) URLs.
 */
#include "shell/QtShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QThread>
#include <QUrl>

#include "backend/utils/Logger.h"
#include "shell/DialogSeam.h"

namespace transmuto::shell {

namespace {

// Runs `fn` on the UI thread and waits for it.
template <typename Fn>
void onUiThread(Fn fn) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call from the UI thread to itself would wait forever, so that case, and a
  // program without an application object, runs the function directly.
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace

QtShell::QtShell(QWidget* dialog_parent) : parent_(dialog_parent) {}

void QtShell::EmitEvent(const std::string& name, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json event;
  event["name"] = name;
  event["payload"] = payload;
  // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing.
  std::string text = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(text));
    // Only the first event since the last flush schedules one. Three events sent before the loop
    // turns become one signal carrying an array of three.
    if (!flush_scheduled_) {
      flush_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule)
    QMetaObject::invokeMethod(
        this, [this] { flush(); }, Qt::QueuedConnection);
}

void QtShell::flush() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mu_);
    // The list is taken under the lock and the text is built outside it, so other threads can keep
    // queueing meanwhile.
    batch.swap(pending_);
    flush_scheduled_ = false;
  }
  // The list can be empty when `flush` was called directly and the queued call arrives after it.
  if (batch.empty()) return;
  std::string text = "[";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) text += ',';
    text += batch[i];
  }
  text += ']';
  emit eventsReady(QString::fromStdString(text));
}

ErrorOr<std::vector<std::string>> QtShell::PickFiles(const std::string& title) {
  auto& seam = DialogSeam::Instance();
  if (seam.active()) {
    auto answer = seam.Next();
    if (auto* f = std::get_if<DialogSeam::Failure>(&answer)) {
      return Error::Make(f->message.toStdString());
    }
    std::vector<std::string> out;
    // A text answer or a cancel yields an empty list, not an error.
    if (auto* paths = std::get_if<QStringList>(&answer)) {
      for (const QString& p : *paths) out.push_back(p.toStdString());
    }
    return out;
  }
  QStringList chosen;
  onUiThread(
      [&] { chosen = QFileDialog::getOpenFileNames(parent_, dialogTitle(title)); });
  std::vector<std::string> out;
  for (const QString& p : chosen) out.push_back(p.toStdString());
  return out;
}

ErrorOr<std::string> QtShell::PickFolder(const std::string& title) {
  auto& seam = DialogSeam::Instance();
  if (seam.active()) {
    auto answer = seam.Next();
    if (auto* f = std::get_if<DialogSeam::Failure>(&answer)) {
      return Error::Make(f->message.toStdString());
    }
    if (auto* dir = std::get_if<QString>(&answer)) return dir->toStdString();
    // A list answer or a cancel gives an empty path.
    return std::string();
  }
  QString chosen;
  onUiThread(
      [&] { chosen = QFileDialog::getExistingDirectory(parent_, dialogTitle(title)); });
  return chosen.toStdString();
}

void QtShell::setLanguage(const QString& code, const QVariantMap& titles) {
  translations_.use(code);
  titles_ = titles;
}

QString QtShell::dialogTitle(const std::string& title) const {
  const char* key = title == "Select Files"              ? "selectFiles"
                    : title == "Select Output Directory" ? "selectOutputDirectory"
                                                         : nullptr;
  // "Select Files" with titles {"selectFiles": "Choisir"} gives "Choisir". An unknown title, or an
  // empty word from the page, keeps the title as asked.
  const QString worded = key != nullptr ? titles_.value(QLatin1String(key)).toString() : QString();
  return worded.isEmpty() ? QString::fromStdString(title) : worded;
}

void QtShell::OpenURL(const std::string& url) {
  const QString address = QString::fromStdString(url);
  // The call is queued to the application object, so it returns at once from any thread and the
  // result of `OpenExternal` is not reported back.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [address] { OpenExternal(address); }, Qt::QueuedConnection);
}

bool OpenExternal(const QString& address) {
  QUrl url;
  if (address.startsWith(QLatin1String("file://"))) {
    url = QUrl::fromLocalFile(address.mid(7));
  } else {
    url = QUrl(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
      logger::Error("Refusing to open %s: only http and https addresses open in the browser",
                    address.toStdString());
      return false;
    }
  }
  const QByteArray log_path = qgetenv("TRANSMUTO_TEST_URL_LOG");
  if (!log_path.isEmpty()) {
    QFile log(QString::fromLocal8Bit(log_path));
    if (log.open(QIODevice::Append)) log.write(url.toEncoded() + "\n");
    // In tests, the encoded URL is appended to the log file and reported as opened, and nothing is
    // launched.
    return true;
  }
  return QDesktopServices::openUrl(url);
}

}  // namespace transmuto::shell
