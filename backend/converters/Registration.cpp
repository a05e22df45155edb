#include "backend/converters/Registration.h"

namespace transmuto {

FormatInfo MakeFormat(std::string id, std::string name, std::string category,
                      std::vector<std::string> extensions, std::vector<std::string> targets,
                      std::string icon) {
  FormatInfo f;
  f.category_key = "category." + category;
  f.description_key = "format." + id + ".description";
  f.id = std::move(id);
  f.name = std::move(name);
  f.category = std::move(category);
  f.extensions = std::move(extensions);
  f.can_convert_to = std::move(targets);
  f.icon = std::move(icon);
  return f;
}

void RegisterBuiltinConverters(Registry& registry) {
  // Groups register here in this order; a later group takes over any pair an earlier one
  // claimed. Each group is added when it really converts.
  (void)registry;
}

}  // namespace transmuto
