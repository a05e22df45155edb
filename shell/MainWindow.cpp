/*
 * Builds the frameless top-level window around a web view and wires the page's `App` object to the
 * window, the shell, desktop notifications and file drops. The page is loaded from the program's
 * own URL scheme, with the bridge script injected before any of its scripts run. Engine events
 * reach the page through `App::events`. Window-side events (drops, drags, opened files, close
 * requests) are sent through the same signal by `sendEvent`. Files to open wait in `opened_` until
 * the page reports it is ready, and `loadStarted` clears that readiness again. The window draws
 * its own resize border and falls back to moving itself when the window system cannot start a
 * move.
 */
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

#include "backend/config/Paths.h"
#include "backend/utils/Logger.h"
#include "shell/App.h"
#include "shell/DesktopNotifier.h"
#include "shell/DropFilter.h"
#include "shell/QtShell.h"
#include "shell/SchemeHandler.h"
#include "shell/WebPage.h"
#include "shell/WindowGeometry.h"

namespace transmuto::shell {

namespace {

constexpr int kBorder = 5;  // Width of the resize border around the page.
// Used both for the window's palette and the page's background, so the resize border and the page
// show one colour.
const QColor kBackground(248, 250, 252);

}  // namespace

// Joins the two scripts with a newline, so the last line of the first cannot run into the first
// line of the second.
QString BridgeScript() {
  QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QFile shim(QStringLiteral(":/shell/bridge.js"));
  channel.open(QIODevice::ReadOnly);
  shim.open(QIODevice::ReadOnly);
  return QString::fromUtf8(channel.readAll()) + QStringLiteral("\n") +
         QString::fromUtf8(shim.readAll());
}

MainWindow::MainWindow(App& app, QtShell& shell, std::function<bool()> busy)
    : app_(app), busy_(std::move(busy)) {
  setWindowFlag(Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Transmuto"));
  // Sized for the screen it opens on: a laptop's 1280 x 800 or 1366 x 768 gets a window that
  // fits, with room for the panel.
  if (const QScreen* s = screen(); s != nullptr) {
    const QRect available = s->availableGeometry();
    // Both the minimum size and the starting geometry are derived from the screen's available
    // area, which leaves out panels and docks.
    setMinimumSize(MinimumWindowSize(available.size()));
    setGeometry(DefaultWindowGeometry(available));
  } else {
    // Without a screen, both sizes are derived from an empty size.
    setMinimumSize(MinimumWindowSize(QSize()));
    resize(DefaultWindowSize(QSize()));
  }
  // Mouse tracking delivers moves without a pressed button, which `mouseMoveEvent` needs to change
  // the cursor over the border.
  setMouseTracking(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  // The border strip is the window's own surface and is painted with the palette colour.
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  // Margins of kBorder leave a strip around the view where mouse events reach this widget rather
  // than the page. `changeEvent` sets them to zero while maximised.
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  view_ = new QWebEngineView(this);
  layout->addWidget(view_);

  // A named profile keeps the page's local storage (the chosen language) in the data folder.
  // Nothing else is kept: the page comes from the program's own resources, so an HTTP cache would
  // only hold a second copy of it in memory, and cookies end with the program.
  auto* profile = new QWebEngineProfile(QStringLiteral("Transmuto"), this);
  profile->setPersistentStoragePath(QString::fromStdString(config::AppDataDirPath()) +
                                    QStringLiteral("/webview"));
  profile->setHttpCacheType(QWebEngineProfile::NoCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  // The scheme handler is parented to the profile, so it lives exactly as long as the profile that
  // uses it.
  profile->installUrlSchemeHandler(kScheme, new SchemeHandler(profile));
  auto* page = new WebPage(profile, view_);
  page->setBackgroundColor(kBackground);
  page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  // The error details' Copy button writes to the clipboard; reading it stays off.
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  QWebEngineScript script;
  script.setName(QStringLiteral("transmuto-bridge"));
  script.setSourceCode(BridgeScript());
  // Injection at document creation in the main world makes window.App exist, and be visible,
  // before the page's own scripts run. Sub-frames do not get it.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page->scripts().insert(script);
  channel_ = new QWebChannel(page);
  // The page reaches `app_` under the name "App". The channel is parented to the page.
  channel_->registerObject(QStringLiteral("App"), &app_);
  page->setWebChannel(channel_);
  view_->setPage(page);

  // Batches from the shell are re-emitted as `App::events`, which the page listens to.
  connect(&shell, &QtShell::eventsReady, &app_, &App::events);
  connect(&app_, &App::languageChanged, &shell, &QtShell::setLanguage);
  connect(&app_, &App::minimiseRequested, this, &QWidget::showMinimized);
  connect(&app_, &App::toggleMaximiseRequested, this,
          [this] { isMaximized() ? showNormal() : showMaximized(); });
  // A quit from the page goes through `close`, so `closeEvent` can still ask while a conversion
  // runs. A confirmed close uses `closeNow` instead.
  connect(&app_, &App::quitRequested, this, &QWidget::close);
  connect(&app_, &App::closeConfirmed, this, &MainWindow::closeNow);
  connect(&app_, &App::dragRequested, this, &MainWindow::startDrag);

  notifier_ = new DesktopNotifier(this);
  connect(notifier_, &DesktopNotifier::activated, this, &MainWindow::bringToFront);
  connect(notifier_, &DesktopNotifier::shown, this,
          [](uint id) { logger::Info("Desktop notification %u shown", id); });
  connect(notifier_, &DesktopNotifier::failed, this, [](const QString& reason) {
    logger::Info("Desktop notification not shown: %s", reason.toStdString());
  });
  connect(&app_, &App::taskEndNoticeRequested, this, &MainWindow::noticeTaskEnd);
  // Test hook: while set, `noticeTaskEnd` notifies even if the window is active.
  connect(&app_, &App::unfocusedSimulationRequested, this,
          [this](bool unfocused) { simulated_unfocused_ = unfocused; });

  // The filter is parented to the view and follows the widgets WebEngine adds inside it.
  auto* drops = new DropFilter(view_);
  connect(drops, &DropFilter::filesDropped, this, [this](const QStringList& paths, QPoint pos) {
    // Two dropped files at (40, 60) give {"paths":["/a.txt","/b.png"],"x":40,"y":60}.
    QJsonObject payload{
        {"paths", QJsonArray::fromStringList(paths)}, {"x", pos.x()}, {"y", pos.y()}};
    sendEvent(QStringLiteral("filesDropped"),
              QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
  });

  // Files dragged over the page: the page marks its drop zone while the pointer is on it.
  connect(drops, &DropFilter::filesDragged, this, [this](QPoint pos) {
    sendEvent(QStringLiteral("filesDragging"),
              QString::fromUtf8(QJsonDocument(QJsonObject{{"x", pos.x()}, {"y", pos.y()}})
                                    .toJson(QJsonDocument::Compact)));
  });
  // The leave carries an empty object as its payload.
  connect(drops, &DropFilter::dragLeft, this,
          [this] { sendEvent(QStringLiteral("filesDragLeft"), QStringLiteral("{}")); });
  connect(&app_, &App::dragSimulationRequested, this,
          [this](const QStringList& paths, int x, int y) { simulateDrag(paths, QPoint(x, y)); });
  connect(&app_, &App::dropSimulationRequested, this,
          [this](const QStringList& paths, int x, int y) { simulateDrop(paths, QPoint(x, y)); });

  // A reloaded page must subscribe again before it gets the files still waiting.
  connect(page, &QWebEnginePage::loadStarted, this, [this] { page_ready_ = false; });
  connect(&app_, &App::pageReadyRequested, this, [this] {
    page_ready_ = true;
    // Readiness flushes any files that arrived before the page listened.
    sendOpenedFiles();
  });

  view_->load(QUrl(QStringLiteral("app://ui/index.html")));
}

void MainWindow::bringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void MainWindow::noticeTaskEnd(const QString& title, const QString& body) {
  // The system notification is only needed when the user is not looking at the window.
  if (isActiveWindow() && !simulated_unfocused_) return;
  // `notify` returns false only when there is no bus. A refusal by the service arrives later as
  // `failed`.
  if (!notifier_->notify(title, body)) logger::Info("Desktop notification not shown: no session bus");
}

void MainWindow::openFiles(const QStringList& paths) {
  bringToFront();
  for (const QString& p : paths) {
    // Duplicates are dropped only among files still waiting. After a flush, the same path is sent
    // again. Opening a, b and then b, c before the page is ready sends [a, b, c] once.
    if (!opened_.contains(p)) opened_ << p;
  }
  sendOpenedFiles();
}

void MainWindow::sendOpenedFiles() {
  if (!page_ready_ || opened_.isEmpty()) return;
  const QJsonObject payload{{"paths", QJsonArray::fromStringList(opened_)}};
  // The queue is cleared before sending, so each waiting path is sent once.
  opened_.clear();
  sendEvent(QStringLiteral("filesOpened"),
            QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
}

void MainWindow::sendEvent(const QString& name, const QString& payload_json) {
  QJsonObject event{{"name", name},
                    {"payload", QJsonDocument::fromJson(payload_json.toUtf8()).object()}};
  // A single event wrapped in an array has the same shape as the shell's batches, so the page
  // reads both alike.
  emit app_.events(
      QString::fromUtf8(QJsonDocument(QJsonArray{event}).toJson(QJsonDocument::Compact)));
}

void MainWindow::simulateDrop(const QStringList& paths, const QPoint& pos) {
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  // The mime data lives on the stack. This works because `QApplication::sendEvent` delivers
  // synchronously and returns before the data is destroyed.
  QMimeData mime;
  mime.setUrls(urls);
  // The widget that takes input inside the view, as a real drop would reach it.
  QWidget* target = view_->focusProxy() != nullptr ? view_->focusProxy() : view_;
  // An enter precedes the drop, as with a real drag, so the drag is accepted before the drop
  // arrives.
  QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

void MainWindow::simulateDrag(const QStringList& paths, const QPoint& pos) {
  QWidget* target = view_->focusProxy() != nullptr ? view_->focusProxy() : view_;
  // An empty list stands for the pointer leaving the view.
  if (paths.isEmpty()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    return;
  }
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // The move after the enter reports the position again, as a real drag does while the pointer
  // travels.
  QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
}

Qt::Edges MainWindow::edgesAt(const QPoint& pos) const {
  Qt::Edges edges;
  // A maximised window has no border, so no edge can be grabbed.
  if (isMaximized()) return edges;
  if (pos.x() < kBorder) edges |= Qt::LeftEdge;
  // With a width of 800, x from 795 to 799 is on the right edge. Near a corner, two flags are set:
  // x = 2 and y = 3 give Left | Top.
  if (pos.x() >= width() - kBorder) edges |= Qt::RightEdge;
  if (pos.y() < kBorder) edges |= Qt::TopEdge;
  if (pos.y() >= height() - kBorder) edges |= Qt::BottomEdge;
  return edges;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  const Qt::Edges e = edgesAt(event->position().toPoint());
  // The corners are tested first, because a corner also carries the single-edge flags tested
  // below.
  if ((e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge)) {
    setCursor(Qt::SizeFDiagCursor);
  } else if ((e & Qt::RightEdge && e & Qt::TopEdge) || (e & Qt::LeftEdge && e & Qt::BottomEdge)) {
    setCursor(Qt::SizeBDiagCursor);
  } else if (e & (Qt::LeftEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeHorCursor);
  } else if (e & (Qt::TopEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  const Qt::Edges e = edgesAt(event->position().toPoint());
  // A left press on an edge hands the resize to the window system, and the press goes no further.
  if (event->button() == Qt::LeftButton && e && windowHandle() != nullptr) {
    windowHandle()->startSystemResize(e);
    return;
  }
  QWidget::mousePressEvent(event);
}

void MainWindow::startDrag() {
  // A request that arrives when the left button is no longer held does nothing, and neither does
  // one while maximised.
  if (isMaximized() || !(QApplication::mouseButtons() & Qt::LeftButton)) return;
  // `startSystemMove` returns false when the platform cannot move the window for us.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  // No window manager support (or none at all): follow the pointer until the button is released.
  manual_drag_ = true;
  // The offset keeps the point that was grabbed under the pointer. With the pointer at (300, 120)
  // and the frame at (200, 100), the offset is (100, 20).
  drag_offset_ = QCursor::pos() - frameGeometry().topLeft();
  // An application-wide filter sees mouse moves and releases wherever in the program they go.
  qApp->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (manual_drag_) {
    if (event->type() == QEvent::MouseMove) {
      // Returning false after moving lets the event go on to its target as usual.
      move(QCursor::pos() - drag_offset_);
      return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      manual_drag_ = false;
      // The release ends the manual move and removes the application-wide filter again.
      qApp->removeEventFilter(this);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeNow() {
  // The flag makes `closeEvent` skip the question. It is never reset, as the window is closing.
  close_confirmed_ = true;
  close();
}

// The title bar's close button and the window manager's close both arrive here. While a
// conversion runs, the page asks the user ("closeRequested"); its answer comes back through
// App::confirmClose. A page that has not started listening cannot ask, so the window closes.
void MainWindow::closeEvent(QCloseEvent* event) {
  // An empty `busy_` counts as not busy. Without a ready page nobody could answer, so the window
  // closes at once.
  if (!close_confirmed_ && page_ready_ && busy_ && busy_()) {
    // Ignoring the event keeps the window open. Raising it lets the user see the page's question.
    event->ignore();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    sendEvent(QStringLiteral("closeRequested"), QStringLiteral("{}"));
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    // Maximised, the border strip disappears and the page fills the window. Otherwise it returns
    // at kBorder.
    const int border = isMaximized() ? 0 : kBorder;
    layout()->setContentsMargins(border, border, border, border);
  }
  QWidget::changeEvent(event);
}

}  // namespace transmuto::shell
