#include "backend/converters/data/YamlEvents.h"

#include <simdjson.h>

namespace transmuto {

std::string_view YamlTokenText(fy_token* t) {
  if (t == nullptr) return {};
  std::size_t len = 0;
  const char* text = fy_token_get_text(t, &len);
  return text ? std::string_view(text, len) : std::string_view();
}

Error YamlEventParser::Open(std::string_view text) {
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    return Error::Make("the YAML input is not valid UTF-8");
  }
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  dcfg.colorize = false;
  diag_.reset(fy_diag_create(&dcfg));
  if (!diag_) return Error::Make("cannot create the YAML diagnostics");
  fy_diag_set_collect_errors(diag_.get(), true);

  fy_parse_cfg cfg{};
  cfg.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
  cfg.diag = diag_.get();
  parser_.reset(fy_parser_create(&cfg));
  if (!parser_) return Error::Make("cannot create the YAML parser");
  if (fy_parser_set_string(parser_.get(), text.data(), text.size()) != 0) {
    return Error::Make("cannot read the YAML input");
  }
  return {};
}

std::string YamlEventParser::collectedError() const {
  void* it = nullptr;
  if (fy_diag_error* e = fy_diag_errors_iterate(diag_.get(), &it)) {
    return "line " + std::to_string(e->line + 1) + ", column " + std::to_string(e->column + 1) +
           ": " + (e->msg ? e->msg : "error");
  }
  return "invalid YAML";
}

}  // namespace transmuto
