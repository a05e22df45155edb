#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace transmuto::shell {

// The scheme and host the page is served from: app://ui/index.html.
inline constexpr char kScheme[] = "app";
inline constexpr char kHost[] = "ui";

// Registers the scheme (secure, CORS-enabled). Must run before the QApplication exists.
void RegisterAppScheme();

// Serves the embedded front-end build from the Qt resources under ":/ui": 404 for anything
// missing or outside that root.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace transmuto::shell
