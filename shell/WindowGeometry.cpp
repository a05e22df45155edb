/*
 * Sizes the first window from the screen's available area and centres it; an empty area gives the
 * fixed sizes. For example, 1920 x 1080 has 90 % = 1728 x 972, capped at 1400 x 900; 1024 x 640
 * has 921 x 576, raised to 960 x 600.
 */
#include "shell/WindowGeometry.h"

#include <algorithm>

namespace transmuto::shell {

namespace {
constexpr QSize kPreferred(1400, 900);
constexpr QSize kMinimum(960, 600);
}  // namespace

QSize MinimumWindowSize(const QSize& available) {
  if (available.isEmpty()) return kMinimum;
  return kMinimum.boundedTo(available);
}

QSize DefaultWindowSize(const QSize& available) {
  if (available.isEmpty()) return kPreferred;
  const QSize ninety(available.width() * 9 / 10, available.height() * 9 / 10);
  return kPreferred.boundedTo(ninety).expandedTo(MinimumWindowSize(available));
}

QRect DefaultWindowGeometry(const QRect& available) {
  const QSize size = DefaultWindowSize(available.size());
  QRect r(QPoint(0, 0), size);
  r.moveCenter(available.center());
  return r;
}

}  // namespace transmuto::shell
