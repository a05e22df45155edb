/*
 * Serves the embedded UI. ResolveAssetPath turns a decoded URL path into a resource path under
 * :/ui and refuses any path that could step outside it. MimeTypeFor picks the content type from a
 * fixed extension table.
 */
#include "shell/AssetResolver.h"

#include <QDir>
#include <QHash>

namespace transmuto::shell {

std::optional<QString> ResolveAssetPath(const QString& url_path) {
  if (url_path.contains(QLatin1Char('\\')) || url_path.contains(QChar(0))) return std::nullopt;
  const QStringList parts = url_path.split(QLatin1Char('/'));
  for (const QString& part : parts) {
    // Segments are checked before cleanPath, which would fold "a/../b" into "/b" and hide the step
    // upward.
    if (part == QLatin1String("..") || part == QLatin1String(".")) return std::nullopt;
  }
  QString clean = QDir::cleanPath(QLatin1Char('/') + url_path);
  if (!clean.startsWith(QLatin1Char('/')) || clean.contains(QLatin1String(".."))) {
    return std::nullopt;
  }
  // Both "" and "/" clean to "/", which serves index.html. "/app.js" becomes ":/ui/app.js".
  if (clean == QLatin1String("/")) clean = QStringLiteral("/index.html");
  return QStringLiteral(":/ui") + clean;
}

QByteArray MimeTypeFor(const QString& file_name) {
  static const QHash<QString, QByteArray> kTypes = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"txt", "text/plain; charset=utf-8"},
  };
  const int dot = file_name.lastIndexOf(QLatin1Char('.'));
  // Extensions compare in lower case, so "LOGO.PNG" gets image/png. A name without a dot, or with
  // an unknown extension, gets application/octet-stream.
  const QString ext = dot < 0 ? QString() : file_name.mid(dot + 1).toLower();
  return kTypes.value(ext, "application/octet-stream");
}

}  // namespace transmuto::shell
