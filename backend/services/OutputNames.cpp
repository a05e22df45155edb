#include "backend/services/OutputNames.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <regex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "backend/utils/FileUtils.h"
#include "backend/utils/Logger.h"

namespace transmuto {

namespace {

// The longest file name the usual Linux file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string stemOf(const std::string& base) {
  const auto dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// The first `n` bytes of `s` or fewer, never cutting a UTF-8 sequence in two.
std::string utf8Prefix(const std::string& s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

bool processRuns(long pid) {
  if (pid <= 0) return false;
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::vector<std::string> PlanOutputPaths(const std::vector<std::string>& inputs,
                                         const std::string& target, const std::string& output_dir,
                                         const OccupiedFn& occupied) {
  std::vector<std::string> out;
  out.reserve(inputs.size());
  std::unordered_set<std::string> taken;
  taken.reserve(inputs.size());
  // Per stem, the number to try next: a thousand inputs of one name then cost a thousand tries,
  // not half a million.
  std::unordered_map<std::string, int> next_number;
  const auto free = [&](const std::string& path, const std::string& input) {
    return taken.count(path) == 0 && !(occupied && occupied(path, input));
  };
  for (const auto& input : inputs) {
    const std::string stem = stemOf(BaseName(input));
    std::string path = joinPath(output_dir, stem + "." + target);
    if (!free(path, input)) {
      int& n = next_number.try_emplace(stem, 2).first->second;
      do {
        path = joinPath(output_dir, stem + " (" + std::to_string(n++) + ")." + target);
      } while (!free(path, input));
    }
    taken.insert(path);
    out.push_back(path);
  }
  return out;
}

OccupiedFn OccupiedInFolder(const std::string& dir) {
  auto names = std::make_shared<std::unordered_set<std::string>>();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    names->insert(it->path().filename().string());
  }
  return [names](const std::string& path, const std::string& input) {
    return names->count(BaseName(path)) > 0 && ExistsAndIsNotInput(path, input);
  };
}

bool ExistsAndIsNotInput(const std::string& path, const std::string& input) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  return !std::filesystem::equivalent(path, input, ec);
}

std::string TemporaryOutputPath(const std::string& output, const std::string& target, long pid,
                                std::uint64_t counter) {
  const std::filesystem::path out(output);
  const std::string tail =
      ".part-" + std::to_string(pid) + "-" + std::to_string(counter) + "." + target;
  const std::size_t room = kNameMax > tail.size() + 1 ? kNameMax - tail.size() - 1 : 0;
  const std::string name = "." + utf8Prefix(out.stem().string(), room) + tail;
  return (out.parent_path() / name).string();
}

int RemoveStaleTemporaryFiles(const std::string& dir) {
  static const std::regex kPattern(R"(^\..*\.part-([0-9]{1,10})-[0-9]+\.[^./]*$)");
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return 0;
  int removed = 0;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    if (name.size() < 8 || name[0] != '.' || !std::regex_match(name, m, kPattern)) continue;
    if (!entry.is_regular_file(ec) || processRuns(std::stol(m[1].str()))) continue;
    if (std::filesystem::remove(entry.path(), ec)) {
      ++removed;
      logger::Info("Removed a temporary file left by an ended process: %s", entry.path().string());
    }
  }
  return removed;
}

}  // namespace transmuto
