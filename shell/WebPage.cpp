/*
 * Decides what the page may load. Its own scheme and host are always allowed, and about: and data:
 * only in subframes. A clicked http(s) link is handed to OpenExternal and refused, and everything
 * else is refused. New windows become ExternalPopup pages that forward a web address and delete
 * themselves, and console messages are logged by level.
 */
#include "shell/WebPage.h"

#include "backend/utils/Logger.h"
#include "shell/QtShell.h"
#include "shell/SchemeHandler.h"

namespace transmuto::shell {

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost)) return true;
  if (url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data")) {
    // A main-frame about: or data: load would replace the app page, so only subframes may use
    // them.
    return !is_main_frame;
  }
  if (type == NavigationTypeLinkClicked &&
      (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
    OpenExternal(url.toString());
  }
  return false;
}

namespace {

// Receives target="_blank" and window.open() navigations: web addresses go to the browser, the
// page itself is never shown and goes away after its first request.
class ExternalPopup : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
      OpenExternal(url.toString());
    }
    deleteLater();
    return false;
  }
};

}  // namespace

QWebEnginePage* WebPage::createWindow(WebWindowType) { return new ExternalPopup(profile(), this); }

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                       int line, const QString& source) {
  if (level == ErrorMessageLevel) {
    logger::Error("page: %s (%s:%d)", message.toStdString(), source.toStdString(), line);
  } else {
    logger::Debug("page: %s", message.toStdString());
  }
}

}  // namespace transmuto::shell
