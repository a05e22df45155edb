#pragma once

#include <QRect>
#include <QSize>

namespace transmuto::shell {

// The window's size at its first show: 1400 x 900 where the screen's available area takes it,
// else at most 90 % of that area in each direction, never below the minimum.
QSize DefaultWindowSize(const QSize& available);
// 960 x 600, or the available area where that is smaller (a window larger than its screen
// cannot be used).
QSize MinimumWindowSize(const QSize& available);
// The default size centred in the available area.
QRect DefaultWindowGeometry(const QRect& available);

}  // namespace transmuto::shell
