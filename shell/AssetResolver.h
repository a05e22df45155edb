#pragma once

#include <QString>
#include <optional>

namespace transmuto::shell {

// Maps the path of an app://ui/ address to the embedded file it names (":/ui/index.html" for
// "/"), or nothing when the path tries to leave the asset root ("..", backslashes, NUL).
// `url_path` is the decoded path, as QUrl::path() gives it.
std::optional<QString> ResolveAssetPath(const QString& url_path);

// The MIME type served for a file name, by extension. Kept here rather than taken from the
// system's database because module scripts are refused unless served as JavaScript, and font and
// map types must not depend on what the machine has installed.
QByteArray MimeTypeFor(const QString& file_name);

}  // namespace transmuto::shell
