/*
 * Turns named calls from the page into AppService calls. InvokeJson parses the argument text,
 * Invoke looks the name up in a fixed table of handlers, and each handler checks its arguments
 * through Args before calling the facade method of the same name. Argument problems are thrown as
 * BadArguments inside the handler and, like any std::exception, come back as a kInvalidRequest
 * Result with a reason rather than as an exception. Methods lists the table's names in table
 * order.
 */
#include "backend/services/Bridge.h"

#include <cmath>
#include <functional>
#include <map>

namespace transmuto {

namespace {

// Thrown only inside this file, while decoding arguments, and caught in Invoke.
struct BadArguments {
  // A complete message for the page, already naming the method and, for a bad value, the
  // argument's position.
  std::string reason;
};

// Holds references to the handler's method name and arguments, so it lives only within one handler
// call; the constructor checks the shape and each getter checks one position.
class Args {
 public:
  // A wrong count fails before any value is read: three arguments sent to ValidateConversion give
  // "ValidateConversion: expected 2 arguments, got 3"; a single wanted argument is written without
  // the plural s.
  Args(const std::string& method, const nlohmann::json& args, std::size_t want)
      : method_(method), args_(args) {
    if (!args_.is_array()) throw BadArguments{method + ": arguments must be a JSON array"};
    if (args_.size() != want) {
      throw BadArguments{method + ": expected " + std::to_string(want) + " argument" +
                         (want == 1 ? "" : "s") + ", got " + std::to_string(args_.size())};
    }
  }

  // Handlers only pass positions below the checked count, so args_[i] is within the array.
  std::string Text(std::size_t i) const {
    const auto& v = args_[i];
    if (!v.is_string()) throw BadArguments{where(i) + " must be a text"};
    return v.get<std::string>();
  }

  int Int(std::size_t i) const {
    const auto& v = args_[i];
    // Integers and floats with no fractional part are both accepted within the 32-bit range: 7 and
    // 7.0 give 7, while 7.5 and 2147483648 are refused.
    if (v.is_number_integer()) {
      const auto n = v.get<long long>();
      if (n >= INT32_MIN && n <= INT32_MAX) return static_cast<int>(n);
    } else if (v.is_number_float()) {
      const double d = v.get<double>();
      if (std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX) return static_cast<int>(d);
    }
    throw BadArguments{where(i) + " must be a whole number"};
  }

  // One non-text element refuses the whole list; an empty array gives an empty list.
  std::vector<std::string> Texts(std::size_t i) const {
    const auto& v = args_[i];
    if (!v.is_array()) throw BadArguments{where(i) + " must be a list of texts"};
    std::vector<std::string> out;
    for (const auto& e : v) {
      if (!e.is_string()) throw BadArguments{where(i) + " must be a list of texts"};
      out.push_back(e.get<std::string>());
    }
    return out;
  }

  bool Bool(std::size_t i) const {
    if (!args_[i].is_boolean()) throw BadArguments{where(i) + " must be true or false"};
    return args_[i].get<bool>();
  }

  // Returns a copy of the object.
  nlohmann::json Object(std::size_t i) const {
    if (!args_[i].is_object()) throw BadArguments{where(i) + " must be an object"};
    return args_[i];
  }

  // The decoder's own message, which names the offending key, is appended after the position.
  ConversionRequest Request(std::size_t i) const {
    auto r = ConversionRequest::FromJson(args_[i]);
    if (!r.ok()) throw BadArguments{where(i) + ": " + r.error().text()};
    return std::move(r).value();
  }

 private:
  // Positions are counted from 1 in messages: index 0 reads "argument 1".
  std::string where(std::size_t i) const { return method_ + ": argument " + std::to_string(i + 1); }
  const std::string& method_;
  const nlohmann::json& args_;
};

using Handler = std::function<Result(AppService&, const std::string&, const nlohmann::json&)>;

// Built once, on first use, as a function-local static. Lookup is by exact name in table order, so
// of two entries with one name only the first would run; the same order is what Methods reports.
const std::vector<std::pair<std::string, Handler>>& handlers() {
  static const std::vector<std::pair<std::string, Handler>> kHandlers = {
      {"SelectFiles",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         // A zero-argument method still builds Args, only so that any argument sent is refused.
         Args(m, j, 0);
         return a.SelectFiles();
       }},
      {"GetFileInfo", [](AppService& a, const std::string& m,
                         const nlohmann::json& j) { return a.GetFileInfo(Args(m, j, 1).Text(0)); }},
      {"DescribeFiles",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.DescribeFiles(Args(m, j, 1).Texts(0));
       }},
      {"SelectInputFolder",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.SelectInputFolder();
       }},
      {"GetSupportedFormats",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.GetSupportedFormats();
       }},
      {"GetFormats",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.GetFormats();
       }},
      {"ValidateConversion",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args args(m, j, 2);
         return a.ValidateConversion(args.Text(0), args.Text(1));
       }},
      {"GetConversionOptions",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args args(m, j, 2);
         return a.GetConversionOptions(args.Text(0), args.Text(1));
       }},
      {"StartConversion",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.StartConversion(Args(m, j, 1).Request(0));
       }},
      {"GetConversionProgress",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.GetConversionProgress(Args(m, j, 1).Text(0));
       }},
      {"GetFileErrorDetails",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args args(m, j, 2);
         return a.GetFileErrorDetails(args.Text(0), args.Int(1));
       }},
      {"CancelConversion",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.CancelConversion(Args(m, j, 1).Text(0));
       }},
      {"SelectOutputDirectory",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.SelectOutputDirectory();
       }},
      {"OpenOutputFolder",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.OpenOutputFolder(Args(m, j, 1).Text(0));
       }},
      {"GetConversionHistory",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args args(m, j, 2);
         return a.GetConversionHistory(args.Int(0), args.Int(1));
       }},
      {"ClearConversionHistory",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.ClearConversionHistory();
       }},
      {"DeleteHistoryItem",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.DeleteHistoryItem(Args(m, j, 1).Text(0));
       }},
      {"TakeNotices",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.TakeNotices();
       }},
      {"GetAppInfo",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.GetAppInfo();
       }},
      {"CheckForUpdates",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.CheckForUpdates();
       }},
      {"ListPresets",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args args(m, j, 2);
         return a.ListPresets(args.Text(0), args.Text(1));
       }},
      {"SavePreset",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args args(m, j, 5);
         // Braced initialisation evaluates left to right, so the three texts and the object are
         // checked in position order before the flag. The object goes through dump and parse
         // because it arrives as nlohmann::json, whose objects keep keys sorted, so the ordered
         // copy holds its keys in sorted order, not in the order sent.
         Preset p{args.Text(0), args.Text(1), args.Text(2),
                  nlohmann::ordered_json::parse(args.Object(3).dump())};
         return a.SavePreset(p, args.Bool(4));
       }},
      {"RenamePreset",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args args(m, j, 2);
         return a.RenamePreset(args.Text(0), args.Text(1));
       }},
      {"DeletePreset",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.DeletePreset(Args(m, j, 1).Text(0));
       }},
      {"ApplyPreset",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.ApplyPreset(Args(m, j, 1).Text(0));
       }},
      {"ExportPresets",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.ExportPresets(Args(m, j, 1).Text(0));
       }},
      {"ImportPresets",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         return a.ImportPresets(Args(m, j, 1).Text(0));
       }},
      {"GetToolStatus",
       [](AppService& a, const std::string& m, const nlohmann::json& j) {
         Args(m, j, 0);
         return a.GetToolStatus();
       }},
  };
  return kHandlers;
}

// Every refusal this file makes uses kInvalidRequest with a reason text.
Result invalid(const std::string& reason) {
  return Result::Fail(codes::kInvalidRequest, {{"reason", reason}});
}

}  // namespace

// Computed once from the handler table and returned in the same order.
const std::vector<std::string>& Bridge::Methods() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const auto& [name, fn] : handlers()) names.push_back(name);
    return names;
  }();
  return kNames;
}

Result Bridge::Invoke(const std::string& method, const nlohmann::json& args) {
  // A linear scan over the table; a name not found falls through to the unknown-method answer.
  for (const auto& [name, fn] : handlers()) {
    if (name != method) continue;
    try {
      return fn(app_, method, args);
    } catch (const BadArguments& bad) {
      return invalid(bad.reason);
    } catch (const std::exception& e) {
      return invalid(method + ": " + e.what());
    }
  }
  return invalid("unknown method: " + method);
}

std::string Bridge::InvokeJson(const std::string& method, const std::string& args_json) {
  nlohmann::json args;
  try {
    // Empty text stands for no arguments, so zero-argument methods can be called with an empty
    // string; valid JSON that is not an array is refused later by Args.
    args = args_json.empty() ? nlohmann::json::array() : nlohmann::json::parse(args_json);
  } catch (const std::exception& e) {
    return invalid(method + ": arguments are not valid JSON").ToJson().dump();
  }
  // Compact output without ASCII escaping; the replace handler writes invalid UTF-8 in any text, a
  // file name say, as U+FFFD instead of throwing during dump.
  return Invoke(method, args)
      .ToJson()
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace transmuto
