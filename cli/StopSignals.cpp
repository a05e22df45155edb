/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that stores only the first signal number in
 * a sig_atomic_t. Each previous disposition is saved so the destructor can put it back, and
 * Received reads the stored number.
 */
#include "cli/StopSignals.h"

#include <signal.h>

#include <array>

namespace transmuto::cli {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t g_received = 0;
std::array<struct sigaction, kSignals.size()> g_previous{};

void onSignal(int sig) {
  if (g_received == 0) g_received = sig;
}

}  // namespace

StopSignals::StopSignals() {
  g_received = 0;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART restarts system calls interrupted by these signals instead of letting them fail
  // with EINTR.
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

int StopSignals::Received() { return g_received; }

}  // namespace transmuto::cli
