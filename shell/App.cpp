#include "shell/App.h"

#include "backend/services/Bridge.h"
#include "backend/utils/Logger.h"
#include "shell/QtShell.h"

namespace transmuto {

namespace {

// How long the destructor waits for calls still running.
constexpr int kDestroyWaitMs = 3000;

}  // namespace

App::App(Bridge& bridge, QObject* parent)
    : QObject(parent),
      bridge_(bridge),
      replies_(std::make_shared<Replies>()),
      pool_(new QThreadPool()) {
  replies_->app = this;
  pool_->setMaxThreadCount(8);
}

App::~App() {
  const bool done = pool_->waitForDone(kDestroyWaitMs);
  {
    std::lock_guard lock(replies_->mutex);
    replies_->app = nullptr;
  }
  if (done) {
    delete pool_;
    return;
  }
  // The pool is left to its workers rather than waited for again without a bound.
  logger::Error("Bridge calls still running after %d ms; not waiting for them", kDestroyWaitMs);
}

void App::call(int id, const QString& method, const QString& args_json) {
  const std::string m = method.toStdString();
  const std::string args = args_json.toStdString();
  pool_->start([&bridge = bridge_, replies = replies_, id, m, args] {
    std::string result;
    try {
      result = bridge.InvokeJson(m, args);
    } catch (...) {
      result =
          R"({"success":false,"error":{"code":"ERR_INVALID_REQUEST","params":{"reason":"internal error"}}})";
    }
    // Emitted from the worker; the queued connection to the channel delivers it on the UI thread.
    std::lock_guard lock(replies->mutex);
    if (replies->app) emit replies->app->reply(id, QString::fromStdString(result));
  });
}

bool App::openExternal(const QString& url) {
  if (url.startsWith(QLatin1String("file:"))) return false;
  return shell::OpenExternal(url);
}

void App::simulateDrop(const QStringList& paths, int x, int y) {
  if (qgetenv("TRANSMUTO_TEST_HOOKS") != "1") return;
  emit dropSimulationRequested(paths, x, y);
}

void App::simulateDrag(const QStringList& paths, int x, int y) {
  if (qgetenv("TRANSMUTO_TEST_HOOKS") != "1") return;
  emit dragSimulationRequested(paths, x, y);
}

bool App::waitForCalls(int msecs) { return pool_->waitForDone(msecs); }

}  // namespace transmuto
