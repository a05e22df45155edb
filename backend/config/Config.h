#pragma once

#include <chrono>
#include <string>

namespace transmuto::config {

// Application identity and behaviour.
struct AppConfig {
  std::string name = "Transmuto";
  std::string version = TRANSMUTO_VERSION;
  int version_code = 100;
  int product_id = 1;
  std::string client_id;   // Unused.
  bool debug_mode = true;  // Gates DEBUG log lines.
};

// The update endpoint.
struct UpdateConfig {
  // Base address of the update service, without a trailing slash.
  std::string api_url;
  std::chrono::hours check_interval{12};  // Unused.
  bool auto_check = true;                 // Unused.
};

// The conversion engine.
struct ConverterConfig {
  std::string temp_dir;     // <app data>/temp, not created. Unused.
  int max_concurrent = 3;   // Files of one task converted at once.
  int timeout = 300;        // Seconds allowed for one file by in-process converters.
  std::string ffmpeg_path;  // Unused.
};

// The process-wide configuration: built-in defaults only.
struct Config {
  AppConfig app;
  UpdateConfig update;
  ConverterConfig converter;
};

// The configuration, built exactly once on first use (thread-safe), read-only afterwards.
const Config& Get();

}  // namespace transmuto::config
