#pragma once

#include <string_view>

#include "backend/converters/data/Value.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Parses the first YAML document of `text` into a tree: string-keyed mappings become objects,
// mappings with other keys become NonStringKeyedMap, plain scalars resolve to null, booleans,
// integers and floats, everything else stays a string; "<<" merge keys are applied. A repeated
// key is an error, and so is nesting deeper than 1000 levels or aliases that would expand the
// document beyond `max_nodes` nodes. An empty document is null.
ErrorOr<Value> ParseYaml(std::string_view text, std::size_t max_nodes);

}  // namespace transmuto
