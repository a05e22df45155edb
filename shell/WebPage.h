#pragma once

#include <QWebEnginePage>

namespace transmuto::shell {

// Keeps the page on app://ui/: any other navigation is refused, and web links (http, https)
// open in the system's browser instead.
class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;
};

}  // namespace transmuto::shell
