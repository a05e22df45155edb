// transmuto: the desktop window over the conversion engine.
#include <sys/socket.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "backend/config/Paths.h"
#include "backend/services/Engine.h"
#include "backend/utils/Logger.h"
#include "shell/App.h"
#include "shell/EngineFlags.h"
#include "shell/MainWindow.h"
#include "shell/QtShell.h"
#include "shell/SchemeHandler.h"
#include "shell/ShellArguments.h"
#include "shell/SingleInstance.h"

namespace {

// Bridge calls still running this long after the window closed are not waited for.
constexpr int kExitWaitMs = 3000;

// How long after the page has loaded the start-up's freed memory is handed back (see below).
constexpr int kTrimAfterLoadMs = 2000;

int g_signal_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the non-blocking pipe (a full pipe already
// holds a wake-up, so a failed write loses nothing), errno left as it was found.
void onTerminate(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &c, 1);
  errno = saved;
}

// SIGTERM and SIGINT wake the event loop through a socket pair. Both ends are close-on-exec, so
// no child (FFmpeg, Calibre, the SVG renderer) inherits them, and non-blocking, so the handler
// never waits. False when the pair could not be made; the signals then keep their defaults.
bool installTerminationPipe() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signal_pipe) != 0) {
    return false;
  }
  struct sigaction action = {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

// Empties the pipe, so the notifier does not fire again for bytes already seen.
void drainTerminationPipe() {
  char buffer[64];
  while (::read(g_signal_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

// Chromium refuses to run its sandbox as root; disable it there only. The engine's switches
// that spare memory go before the user's own. Remote debugging is opened on the loopback address
// only, and only when TRANSMUTO_REMOTE_DEBUGGING_PORT asks for it.
void prepareWebEngineEnvironment() {
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  const QByteArray user_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const bool sandbox_off = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
                           user_flags.contains("--no-sandbox");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", transmuto::shell::WebEngineFlags(sandbox_off, user_flags));
  const QByteArray port = qgetenv("TRANSMUTO_REMOTE_DEBUGGING_PORT");
  if (!port.isEmpty()) qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + port);
}

// Starting up frees much of what it allocated (the page's resources as they were read, the web
// profile's set-up, the engine's first database work), but glibc keeps freed memory inside its
// arenas. Once the page has loaded and settled, hand it back to the system: about 1.5 MiB of the
// window's idle memory.
void releaseStartupMemoryLater() {
#if defined(__GLIBC__)
  QTimer::singleShot(kTrimAfterLoadMs, [] { ::malloc_trim(0); });
#endif
}

// "--version" and "--help" are answered before anything needs a display. False when neither
// was asked.
bool answeredVersionOrHelp(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const auto parsed = transmuto::shell::ParseShellArguments(args, QDir::currentPath());
  if (!parsed.help && !parsed.version) return false;
  const QString text = parsed.help ? transmuto::shell::ShellHelpText()
                                   : QStringLiteral("transmuto " TRANSMUTO_VERSION "\n");
  std::fputs(text.toLocal8Bit().constData(), stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace transmuto;
  RunChildModeIfRequested(argc, argv);
  if (answeredVersionOrHelp(argc, argv)) return 0;
  QElapsedTimer since_start;
  since_start.start();
  prepareWebEngineEnvironment();
  shell::RegisterAppScheme();
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Transmuto"));
  Q_INIT_RESOURCE(frontend);
  Q_INIT_RESOURCE(shell_assets);
  QApplication::setDesktopFileName(QStringLiteral("org.transmuto.Transmuto"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.transmuto.Transmuto"),
                                               QIcon(QStringLiteral(":/shell/transmuto.svg"))));
  const auto args = shell::ParseShellArguments(qapp.arguments().mid(1), QDir::currentPath());

  // One window per data folder: a later start hands its files to the window already open.
  // The lock keeps two starts at the same moment from both deciding to be the window.
  const auto data_dir = config::GetAppDataDir();
  const QString dir = QString::fromStdString(data_dir.ok() ? data_dir.value() : ".");
  QLockFile start_lock(dir + QStringLiteral("/instance.lock"));
  start_lock.tryLock(10000);
  shell::SingleInstance instance(shell::SingleInstance::SocketPath(dir));
  if (instance.handToRunning(args.files)) return 0;
  instance.listen();
  start_lock.unlock();

  // The outside tools are probed once the page has loaded (below).
  auto started = Engine::Start(/*probe_tools=*/false);
  if (!started.ok()) {
    PrintFatal(started.error().text());
    return 1;
  }
  std::shared_ptr<Engine> engine = std::move(started).value();

  // SIGTERM and SIGINT close the window, without the question the close button asks while a
  // conversion runs.
  const bool signal_pipe = installTerminationPipe();
  int status = 0;
  {
    auto shell = std::make_shared<shell::QtShell>();
    App app(engine->bridge());
    shell::MainWindow window(app, *shell, [&engine] { return engine->app().HasRunningTasks(); });
    QSocketNotifier notifier(g_signal_pipe[0], QSocketNotifier::Read);
    notifier.setEnabled(signal_pipe);
    // A stop signal does not wait for an answer: running tasks are cancelled below.
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&window] {
      drainTerminationPipe();
      window.closeNow();
    });
    QObject::connect(window.view(), &QWebEngineView::loadFinished, &window, [&](bool ok) {
      logger::Info("Page %s after %lld ms", ok ? "loaded" : "failed to load",
                   static_cast<long long>(since_start.elapsed()));
      engine->StartToolProbe();
      releaseStartupMemoryLater();
    });
    QObject::connect(&instance, &shell::SingleInstance::filesReceived, &window,
                     &shell::MainWindow::openFiles);
    engine->app().Startup(shell);
    window.show();
    if (!args.files.isEmpty()) window.openFiles(args.files);
    status = qapp.exec();
    // Running tasks are cancelled and their workers joined before the database closes.
    engine->app().Shutdown();
    if (!app.waitForCalls(kExitWaitMs)) {
      // A call that outlives the bound still uses the engine, so nothing is torn down under it:
      // the process ends here (its children end with it).
      logger::Error(
          "Bridge calls still running %d ms after the window closed; exiting without them",
          kExitWaitMs);
      std::_Exit(status == 0 ? 0 : 1);
    }
  }
  engine.reset();  // Closes the database.
  return status == 0 ? 0 : 1;
}
