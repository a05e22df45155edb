#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <mutex>
#include <vector>

#include "backend/services/Shell.h"
#include "shell/QtTranslations.h"

namespace transmuto::shell {

// The window's side of the engine's shell seam. Events may come from any thread: they are queued
// in order and handed to the UI thread in batches (one `eventsReady` signal per turn of the event
// loop, however many arrived). Dialogs run on the UI thread; a call from another thread waits
// for them there.
class QtShell : public QObject, public Shell {
  Q_OBJECT
 public:
  explicit QtShell(QWidget* dialog_parent = nullptr);

  void EmitEvent(const std::string& name, const nlohmann::ordered_json& payload) override;
  ErrorOr<std::vector<std::string>> PickFiles(const std::string& title) override;
  ErrorOr<std::string> PickFolder(const std::string& title) override;
  void OpenURL(const std::string& url) override;

  // Sends the queued events now (UI thread).
  void flush();

  // The page's language: Qt's own texts in it, and the dialogs' titles as the page words them
  // (UI thread).
  void setLanguage(const QString& code, const QVariantMap& titles);
  // A dialog's title in the page's language: the engine asks for "Select Files" and "Select
  // Output Directory"; without a word from the page, the title stays as asked.
  QString dialogTitle(const std::string& title) const;

 signals:
  // A JSON array of {"name": ..., "payload": ...}, in the order emitted.
  void eventsReady(const QString& batch);

 private:
  QPointer<QWidget> parent_;
  QtTranslations translations_;
  QVariantMap titles_;  // UI thread.
  std::mutex mu_;
  std::vector<std::string> pending_;  // Serialised events. Guarded by mu_.
  bool flush_scheduled_ = false;      // Guarded by mu_.
};

// Hands an address to the system: "file://<path>" becomes a proper file URL for the local path
// (spaces, '#', '%' and non-ASCII kept), web addresses open only when http or https. Returns
// false for anything refused. With TRANSMUTO_TEST_URL_LOG set, the URL is appended to that file
// instead of being opened.
bool OpenExternal(const QString& address);

}  // namespace transmuto::shell
