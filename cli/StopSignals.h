#pragma once

namespace transmuto::cli {

// While an object lives, SIGINT, SIGTERM and SIGHUP do not end the program: the first one is
// remembered, so that the running task can be cancelled, its files ended (their children
// killed, their temporary outputs removed) and the task recorded in the history before the
// program exits with 128 + the signal's number. The previous handling is restored on
// destruction. One object at a time, made on the main thread.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first signal received, or 0.
  static int Received();
  // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
  static int ExitCode(int signal) { return 128 + signal; }
};

}  // namespace transmuto::cli
