#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// What the engine asks of the front end that hosts it: the desktop window, or the command line.
// EmitEvent may be called from any thread at once; the other operations come from bridge calls.
class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers one named event with its payload to every subscriber.
  virtual void EmitEvent(const std::string& name, const nlohmann::ordered_json& payload) = 0;
  // A multi-file dialog; an empty list when the user cancels.
  virtual ErrorOr<std::vector<std::string>> PickFiles(const std::string& title) = 0;
  // A folder dialog; an empty text when the user cancels.
  virtual ErrorOr<std::string> PickFolder(const std::string& title) = 0;
  // Hands an address to the system: a file:// folder opens in the file manager, a web address
  // in the browser.
  virtual void OpenURL(const std::string& url) = 0;
};

}  // namespace transmuto
