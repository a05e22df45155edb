/*
 * Turns the command-line words into a ShellArguments. Words beginning with '-' are looked at only
 * until "--": the known ones set flags and any others are skipped. Every remaining non-empty word
 * becomes an absolute, cleaned local path, kept once in first-seen order.
 */
#include "shell/ShellArguments.h"

#include <QDir>
#include <QUrl>

namespace transmuto::shell {

namespace {

bool isVersion(const QString& a) { return a == QLatin1String("--version") || a == QLatin1String("-v"); }
bool isHelp(const QString& a) { return a == QLatin1String("--help") || a == QLatin1String("-h"); }

QString localPath(const QString& arg, const QDir& base) {
  if (arg.startsWith(QLatin1String("file://"))) {
    const QUrl url(arg);
    if (url.isLocalFile()) return QDir::cleanPath(url.toLocalFile());
  }
  return QDir::cleanPath(base.absoluteFilePath(arg));
}

}  // namespace

ShellArguments ParseShellArguments(const QStringList& args, const QString& working_dir) {
  ShellArguments out;
  const QDir base(working_dir);
  bool switches_ended = false;
  for (const QString& arg : args) {
    if (arg.isEmpty()) continue;
    if (!switches_ended && arg.startsWith(QLatin1Char('-'))) {
      if (arg == QLatin1String("--")) {
        switches_ended = true;
      } else if (isVersion(arg)) {
        out.version = true;
      } else if (isHelp(arg)) {
        out.help = true;
      }
      continue;
    }
    const QString path = localPath(arg, base);
    // Duplicates are compared after cleaning, so "a.txt" and "./a.txt" give one entry.
    if (!out.files.contains(path)) out.files << path;
  }
  return out;
}

QString ShellHelpText() {
  return QStringLiteral(
      "Usage: transmuto [FILE...]\n"
      "Opens the Transmuto window with the given files in its file list. When a window is\n"
      "already open, the files are added to it instead and this command exits.\n"
      "\n"
      "  -h, --help     show this text\n"
      "  -v, --version  show the version\n"
      "  --             treat every following word as a file name\n"
      "\n"
      "Other switches beginning with '-' are passed to the embedded web engine.\n"
      "The command line converter is transmuto-cli (see transmuto-cli --help).\n");
}

}  // namespace transmuto::shell
