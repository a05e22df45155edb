#include "shell/App.h"

#include "backend/services/Bridge.h"
#include "shell/QtShell.h"

namespace transmuto {

App::App(Bridge& bridge, QObject* parent) : QObject(parent), bridge_(bridge) {
  pool_.setMaxThreadCount(8);
}

App::~App() { pool_.waitForDone(3000); }

void App::call(int id, const QString& method, const QString& args_json) {
  const std::string m = method.toStdString();
  const std::string args = args_json.toStdString();
  pool_.start([this, id, m, args] {
    std::string result;
    try {
      result = bridge_.InvokeJson(m, args);
    } catch (...) {
      result =
          R"({"success":false,"error":{"code":"ERR_INVALID_REQUEST","params":{"reason":"internal error"}}})";
    }
    // Emitted from the worker; the queued connection to the channel delivers it on the UI thread.
    emit reply(id, QString::fromStdString(result));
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

void App::simulateUnfocused(bool unfocused) {
  if (qgetenv("TRANSMUTO_TEST_HOOKS") != "1") return;
  emit unfocusedSimulationRequested(unfocused);
}

void App::waitForCalls(int msecs) { pool_.waitForDone(msecs); }

}  // namespace transmuto
