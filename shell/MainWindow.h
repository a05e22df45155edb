#pragma once

#include <QPoint>
#include <QWebChannel>
#include <QWebEngineView>
#include <QWidget>
#include <functional>

namespace transmuto {
class App;
}

namespace transmuto::shell {

class QtShell;
class DesktopNotifier;

// The frameless window: a thin resize border around the web view (the window manager gives a
// frameless window none), the page served from app://ui/, the `App` object on a web channel,
// window moves started by the page's title bar, and desktop file drops turned into page events.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // `busy` tells whether a conversion runs; closing the window then asks the page first.
  MainWindow(App& app, QtShell& shell, std::function<bool()> busy = {});

  QWebEngineView* view() const { return view_; }
  // Starts moving the window with the pointer (the page's drag region was pressed).
  void startDrag();
  // Sends a synthetic desktop drop of `paths` into the view (test hook).
  void simulateDrop(const QStringList& paths, const QPoint& pos);
  void simulateDrag(const QStringList& paths, const QPoint& pos);
  // Files to open (the command line's, or another start's): raised and handed to the page as a
  // "filesOpened" event once the page says it listens, in the order they arrived.
  void openFiles(const QStringList& paths);
  // Closes without asking (a stop signal, or the user's confirmation).
  void closeNow();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Qt::Edges edgesAt(const QPoint& pos) const;
  void sendEvent(const QString& name, const QString& payload_json);
  void sendOpenedFiles();
  void noticeTaskEnd(const QString& title, const QString& body);
  void bringToFront();

  App& app_;
  std::function<bool()> busy_;
  bool close_confirmed_ = false;
  QWebEngineView* view_ = nullptr;
  QWebChannel* channel_ = nullptr;
  bool page_ready_ = false;
  QStringList opened_;  // Files waiting for the page.
  DesktopNotifier* notifier_ = nullptr;
  bool simulated_unfocused_ = false;
  bool manual_drag_ = false;
  QPoint drag_offset_;
};

// The page-side glue injected into every document before its scripts run: qwebchannel.js plus a
// shim that defines window.App (calls as Promises, App.on/App.off for events, window controls).
QString BridgeScript();

}  // namespace transmuto::shell
