#include "shell/EngineFlags.h"

namespace transmuto::shell {

namespace {

// The page is a small Vue application: V8's optimizing tiers and its large young generation
// buy it nothing but memory. Lite mode (no optimizing compiler, feedback vectors allocated
// lazily, heap sized for memory) and a 1 MiB semi-space halve the renderer's JS heap; the page
// runs no hot loops that would miss the optimizer. The engine parses the comma-separated list.
constexpr char kJsFlags[] = "--js-flags=--lite-mode,--max-semi-space-size=1";

// One page from our own scheme: one renderer process is all it ever needs.
constexpr char kOneRenderer[] = "--renderer-process-limit=1";

// Without the sandbox the zygotes only pre-fork renderers; the window starts one, so they are
// two idle processes. Chromium allows leaving them out only when the sandbox is off.
constexpr char kNoZygote[] = "--no-zygote";

}  // namespace

QByteArray WebEngineFlags(bool sandbox_off, const QByteArray& user_flags) {
  QByteArray flags = QByteArray(kJsFlags) + ' ' + kOneRenderer;
  if (sandbox_off) flags += QByteArray(" ") + kNoZygote;
  const QByteArray user = user_flags.trimmed();
  if (!user.isEmpty()) flags += ' ' + user;
  return flags;
}

}  // namespace transmuto::shell
