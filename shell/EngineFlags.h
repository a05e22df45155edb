#pragma once

#include <QByteArray>

namespace transmuto::shell {

// The web engine's command line for the window's one page: the switches that keep its memory
// small, then `user_flags` (QTWEBENGINE_CHROMIUM_FLAGS as the user set it), which come last so
// that they win. `sandbox_off` says Chromium's sandbox is already disabled (a start as root):
// only then are the zygote processes left out, since they are what the sandbox runs on.
QByteArray WebEngineFlags(bool sandbox_off, const QByteArray& user_flags);

}  // namespace transmuto::shell
