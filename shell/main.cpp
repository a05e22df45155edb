// transmuto: the desktop window over the conversion engine.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <csignal>

#include "backend/services/Engine.h"
#include "backend/utils/Logger.h"
#include "shell/App.h"
#include "shell/MainWindow.h"
#include "shell/QtShell.h"
#include "shell/SchemeHandler.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void onTerminate(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}

// Chromium refuses to run its sandbox as root; disable it there only. Remote debugging is opened
// on the loopback address only, and only when TRANSMUTO_REMOTE_DEBUGGING_PORT asks for it.
void prepareWebEngineEnvironment() {
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  const QByteArray port = qgetenv("TRANSMUTO_REMOTE_DEBUGGING_PORT");
  if (!port.isEmpty()) qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + port);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace transmuto;
  RunChildModeIfRequested(argc, argv);
  QElapsedTimer since_start;
  since_start.start();
  prepareWebEngineEnvironment();
  shell::RegisterAppScheme();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Transmuto"));
  Q_INIT_RESOURCE(frontend);
  Q_INIT_RESOURCE(shell_assets);

  auto started = Engine::Start();
  if (!started.ok()) {
    PrintFatal(started.error().text());
    return 1;
  }
  std::shared_ptr<Engine> engine = std::move(started).value();

  // SIGTERM and SIGINT close the window like the close button does.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) == 0) {
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
  }
  int status = 0;
  {
    auto shell = std::make_shared<shell::QtShell>();
    App app(engine->bridge());
    shell::MainWindow window(app, *shell);
    QSocketNotifier notifier(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, &QWidget::close);
    QObject::connect(window.view(), &QWebEngineView::loadFinished, &window, [&](bool ok) {
      logger::Info("Page %s after %lld ms", ok ? "loaded" : "failed to load",
                   static_cast<long long>(since_start.elapsed()));
    });
    engine->app().Startup(shell);
    window.show();
    status = qapp.exec();
    // Running tasks are cancelled and their workers joined before the database closes.
    engine->app().Shutdown();
    app.waitForCalls(3000);
  }
  engine.reset();  // Closes the database.
  return status == 0 ? 0 : 1;
}
