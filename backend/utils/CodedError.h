#pragma once

#include <string>
#include <utility>

#include "backend/utils/Error.h"

namespace transmuto {

// A coded error (the page explains the code in its own words) under an English sentence for the
// log and the command line: its text is "<sentence>: <CODE>", and AsAppError() finds the code.
inline Error SentencedError(std::string sentence, std::string code,
                        nlohmann::ordered_json params = nlohmann::ordered_json::object()) {
  return Error::Wrap(std::move(sentence), Error::App(std::move(code), std::move(params)));
}

}  // namespace transmuto
