#pragma once

#include "backend/converters/Registry.h"

namespace transmuto {

// Registers every built-in converter group and its format records, in the one fixed order that
// decides which converter serves a pair claimed twice. Called once at start-up, before any other
// thread exists.
void RegisterBuiltinConverters(Registry& registry);

// A format record with the derived keys filled in ("category.<category>",
// "format.<id>.description").
FormatInfo MakeFormat(std::string id, std::string name, std::string category,
                      std::vector<std::string> extensions, std::vector<std::string> targets,
                      std::string icon);

}  // namespace transmuto
