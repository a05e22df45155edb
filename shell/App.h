#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>
#include <memory>
#include <mutex>

namespace transmuto {

class Bridge;

// The object the page reaches as `App`. Every bridge call goes to the engine's dispatcher on a
// worker thread, so slow calls (dialogs, history reads, a start that checks many files, the
// update check) never freeze the window, and is answered exactly once through `reply`.
// Window controls act on the window through the signals below.
class App : public QObject {
  Q_OBJECT
 public:
  explicit App(Bridge& bridge, QObject* parent = nullptr);
  ~App() override;

  // Runs one bridge call; `args_json` is a JSON array of the arguments.
  Q_INVOKABLE void call(int id, const QString& method, const QString& args_json);
  Q_INVOKABLE void minimise() { emit minimiseRequested(); }
  Q_INVOKABLE void toggleMaximise() { emit toggleMaximiseRequested(); }
  Q_INVOKABLE void quit() { emit quitRequested(); }
  // The user chose to close the window although a conversion runs (after "closeRequested").
  Q_INVOKABLE void confirmClose() { emit closeConfirmed(); }
  Q_INVOKABLE void startDrag() { emit dragRequested(); }
  // The page listens for "filesOpened" now; files given on the command line follow.
  Q_INVOKABLE void pageReady() { emit pageReadyRequested(); }
  // Opens a web address (http or https only) in the system's browser.
  Q_INVOKABLE bool openExternal(const QString& url);
  // The page's language ("en-US", "zh-CN") and the native dialogs' titles in it
  // ("selectFiles", "selectOutputDirectory").
  Q_INVOKABLE void setLanguage(const QString& code, const QVariantMap& titles) {
    emit languageChanged(code, titles);
  }
  // Test hook, answered only when TRANSMUTO_TEST_HOOKS=1: delivers `paths` as if dropped from the
  // desktop at (x, y), through the same drop handling as a real drop.
  Q_INVOKABLE void simulateDrop(const QStringList& paths, int x, int y);
  // Test hook, as above: files dragged over (x, y) without dropping; no paths: the drag leaves.
  Q_INVOKABLE void simulateDrag(const QStringList& paths, int x, int y);

  // A task the user waited on has ended: shown as a desktop notification when the window is not
  // the active one (the page words it in its own language).
  Q_INVOKABLE void notifyTaskEnded(const QString& title, const QString& body) {
    emit taskEndNoticeRequested(title, body);
  }
  // Test hook, answered only when TRANSMUTO_TEST_HOOKS=1: the window counts as unfocused (true)
  // or as the system says (false).
  Q_INVOKABLE void simulateUnfocused(bool unfocused);

  // Waits for calls still running (at exit), at most `msecs`. False when some still run.
  bool waitForCalls(int msecs);

 signals:
  void reply(int id, const QString& result_json);
  // A JSON array of {"name", "payload"} events, in the order emitted.
  void events(const QString& batch);
  void minimiseRequested();
  void toggleMaximiseRequested();
  void quitRequested();
  void closeConfirmed();
  void dragRequested();
  void pageReadyRequested();
  void taskEndNoticeRequested(const QString& title, const QString& body);
  void unfocusedSimulationRequested(bool unfocused);
  void languageChanged(const QString& code, const QVariantMap& titles);
  void dropSimulationRequested(const QStringList& paths, int x, int y);
  void dragSimulationRequested(const QStringList& paths, int x, int y);

 private:
  // What a call's worker reaches: the answer goes to `app` only while it is set, so a worker
  // left running past the destructor's bound never touches a destroyed App.
  struct Replies {
    std::mutex mutex;
    App* app;
  };

  Bridge& bridge_;
  std::shared_ptr<Replies> replies_;
  // Owned; deleted by the destructor only once its workers are done (a QThreadPool's own
  // destructor would wait for them without a bound).
  QThreadPool* pool_;
};

}  // namespace transmuto
