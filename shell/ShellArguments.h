#pragma once

#include <QString>
#include <QStringList>

namespace transmuto::shell {

// What `transmuto` was asked on its command line.
struct ShellArguments {
  bool version = false;
  bool help = false;
  // Files to open in the window, made absolute against the working folder of this process (a
  // window that receives them from another process has its own working folder).
  QStringList files;
};

// Reads the arguments after the program's name. "--version"/"-v" and "--help"/"-h" stop the
// start; other words beginning with '-' are switches for the web engine and pass by; "--" ends
// the switches, so a file whose name begins with '-' can still be opened. A "file://" address
// (some file managers pass one) becomes its local path.
ShellArguments ParseShellArguments(const QStringList& args, const QString& working_dir);

// The text printed for "--help".
QString ShellHelpText();

}  // namespace transmuto::shell
