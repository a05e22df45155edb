/*
 * Turns a done share and the elapsed time into a remaining time, by smoothing the projected total
 * duration and subtracting the elapsed time.
 */
#include "backend/services/RemainingTime.h"

#include <algorithm>
#include <cmath>

namespace transmuto {

namespace {

constexpr std::int64_t kMinElapsedMs = 1000;
constexpr double kMinDone = 0.02;
constexpr std::int64_t kEnoughElapsedMs = 5000;
// How long a new figure takes to win over the old one.
constexpr double kSmoothingMs = 4000;

}  // namespace

std::optional<std::int64_t> RemainingTime::Update(double done, std::int64_t elapsed_ms) {
  if (done <= 0 || elapsed_ms < kMinElapsedMs) return std::nullopt;
  if (done < kMinDone && elapsed_ms < kEnoughElapsedMs) return std::nullopt;
  // This is the projected total: 3000 ms at 0.25 done gives 12000 ms. A done share above 1 is
  // capped at 1.
  const double raw = static_cast<double>(elapsed_ms) / std::min(done, 1.0);
  if (total_ms_ <= 0) {
    total_ms_ = raw;
  } else {
    const double weight =
        std::clamp(static_cast<double>(elapsed_ms - at_ms_) / kSmoothingMs, 0.0, 1.0);
    total_ms_ += weight * (raw - total_ms_);
  }
  at_ms_ = std::max(at_ms_, elapsed_ms);
  // Gives 0 once the elapsed time has passed the estimate.
  return std::max<std::int64_t>(0, std::llround(total_ms_) - elapsed_ms);
}

}  // namespace transmuto
