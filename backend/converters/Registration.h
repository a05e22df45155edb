#pragma once

#include "backend/converters/Registry.h"

namespace transmuto {

// Registers every built-in converter group and its format records, in the one fixed order that
// decides which converter serves a pair claimed twice. Called once at start-up, before any other
// thread exists.
void RegisterBuiltinConverters(Registry& registry);

// When this process was started as a converter's helper process (today the SVG renderer, which
// the SVG converter starts from this same executable), runs that helper and exits; otherwise
// returns at once.
void RunConverterChildIfRequested(int argc, char** argv);

// A format record with the derived keys filled in ("category.<category>",
// "format.<id>.description").
FormatInfo MakeFormat(std::string id, std::string name, std::string category,
                      std::vector<std::string> extensions, std::vector<std::string> targets,
                      std::string icon);

}  // namespace transmuto
