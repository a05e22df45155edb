/*
 * Plans where each conversion output is written and manages the hidden temporary files that
 * converters write first. planPaths names each input's output and numbers clashes with " (n)";
 * PlanOutputPaths gives it one folder, and PlanRequestOutputs gives it either that folder or each
 * input's own folder. Alongside the folder goes an OccupiedFn from OccupiedInFolder, which lists a
 * folder once and checks the listed names with ExistsAndIsNotInput. Before listing,
 * PlanRequestOutputs removes stale temporaries, recognised through the name pattern that
 * TemporaryOutputPath produces.
 */
#include "backend/services/OutputNames.h"


#include <filesystem>
#include <memory>
#include <map>
#include <regex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "backend/utils/FileUtils.h"
#include "backend/utils/Logger.h"
#include "backend/utils/ResourceUsage.h"

namespace transmuto {

namespace {

// The longest file name the usual Linux file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// An empty dir yields the bare name, and a trailing slash is not doubled.
std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Only the last extension is dropped: "a.tar.gz" gives "a.tar", "a" stays "a", and ".bashrc" gives
// an empty stem.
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

}  // namespace

namespace {

// The folder of a path ("." for a bare name).
std::string folderOf(const std::string& path) {
  // A bare name such as "a.txt" has an empty parent, which maps to ".".
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// Names each input's output in the folder `dirFor` gives for it, keeping both where a name is
// taken (see PlanOutputPaths).
template <typename DirFor>
std::vector<std::string> planPaths(const std::vector<std::string>& inputs, const std::string& target,
                                   const DirFor& dirFor, const OccupiedFn& occupied) {
  std::vector<std::string> out;
  out.reserve(inputs.size());
  // taken holds the paths already chosen in this call, so two inputs never get the same output.
  std::unordered_set<std::string> taken;
  taken.reserve(inputs.size());
  // Per stem, the number to try next: a thousand inputs of one name then cost a thousand tries,
  // not half a million.
  std::unordered_map<std::string, int> next_number;
  // A path is free when no earlier input took it and `occupied`, if one is given, does not report
  // it.
  const auto free = [&](const std::string& path, const std::string& input) {
    return taken.count(path) == 0 && !(occupied && occupied(path, input));
  };
  for (const auto& input : inputs) {
    const std::string dir = dirFor(input);
    const std::string stem = stemOf(BaseName(input));
    std::string path = joinPath(dir, stem + "." + target);
    if (!free(path, input)) {
      // The counter is keyed by folder and stem and carries on from the last number tried. Inputs
      // "x.wav", "x.flac" and "x.ogg" going to mp3 in one folder get "x.mp3", "x (2).mp3" and "x
      // (3).mp3".
      int& n = next_number.try_emplace(dir + "/" + stem, 2).first->second;
      do {
        path = joinPath(dir, stem + " (" + std::to_string(n++) + ")." + target);
      } while (!free(path, input));
    }
    taken.insert(path);
    out.push_back(path);
  }
  return out;
}

}  // namespace

std::vector<std::string> PlanOutputPaths(const std::vector<std::string>& inputs,
                                         const std::string& target, const std::string& output_dir,
                                         const OccupiedFn& occupied) {
  // Every input shares the one output folder.
  return planPaths(
      inputs, target, [&](const std::string&) { return output_dir; }, occupied);
}

std::string TaskOutputFolder(const ConversionRequest& request) {
  // Without beside_input, the request's folder is returned unchanged, even when it is empty.
  if (!request.beside_input || request.files.empty()) return request.output_dir;
  std::filesystem::path common = std::filesystem::path(folderOf(request.files.front()));
  for (const auto& f : request.files) {
    const std::filesystem::path dir(folderOf(f));
    std::filesystem::path shared;
    // Keeps the leading path components that both folders share. "/a/b" and "/a/c" give "/a";
    // relative "a" and "b" share nothing, giving ".".
    for (auto a = common.begin(), b = dir.begin(); a != common.end() && b != dir.end() && *a == *b;
         ++a, ++b) {
      shared /= *a;
    }
    common = shared;
  }
  return common.empty() ? "." : common.string();
}

std::vector<std::string> PlanRequestOutputs(const ConversionRequest& request) {
  if (!request.beside_input) {
    // An empty output folder means the working folder. With overwrite there is no OccupiedFn, so
    // existing files are replaced.
    RemoveStaleTemporaryFiles(request.output_dir.empty() ? "." : request.output_dir);
    return PlanOutputPaths(request.files, request.target_format, request.output_dir,
                           request.overwrite ? OccupiedFn() : OccupiedInFolder(request.output_dir));
  }
  // Each input folder is listed once, like the one output folder above.
  std::map<std::string, OccupiedFn> folders;
  // One map entry per distinct folder, so a folder is cleaned and listed only once, however many
  // inputs it holds.
  for (const auto& f : request.files) folders.try_emplace(folderOf(f));
  for (auto& [dir, fn] : folders) {
    RemoveStaleTemporaryFiles(dir);
    fn = OccupiedInFolder(dir);
  }
  OccupiedFn occupied;
  if (!request.overwrite) {
    // The map is captured by copy, so the returned function does not depend on this frame.
    occupied = [folders](const std::string& path, const std::string& input) {
      auto it = folders.find(folderOf(input));
      return it != folders.end() && it->second(path, input);
    };
  }
  // Passing folderOf as dirFor puts each output beside its input.
  return planPaths(request.files, request.target_format, folderOf, occupied);
}

OccupiedFn OccupiedInFolder(const std::string& dir) {
  // The listing lives in a shared_ptr so every copy of the returned function shares one set. A
  // listing error ends the loop quietly; a folder that cannot be read leaves the set empty, and
  // nothing in it then counts as occupied.
  auto names = std::make_shared<std::unordered_set<std::string>>();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    names->insert(it->path().filename().string());
  }
  return [names](const std::string& path, const std::string& input) {
    // The listing is a snapshot, so a listed name is checked again on disk before it counts.
    return names->count(BaseName(path)) > 0 && ExistsAndIsNotInput(path, input);
  };
}

bool ExistsAndIsNotInput(const std::string& path, const std::string& input) {
  std::error_code ec;
  // symlink_status does not follow links, so a link counts as existing even when its target is
  // missing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  // The input reached by another path, such as through a link, counts as itself, so the output may
  // write over it.
  return !std::filesystem::equivalent(path, input, ec);
}

std::string TemporaryOutputPath(const std::string& output, const std::string& target, long pid,
                                std::uint64_t counter) {
  const std::filesystem::path out(output);
  // For pid 4321, counter 7 and target mp3, the tail is ".part-4321-7.mp3" (16 bytes). That leaves
  // 255 - 16 - 1 = 238 bytes for the stem, the 1 being the leading dot.
  const std::string tail =
      ".part-" + std::to_string(pid) + "-" + std::to_string(counter) + "." + target;
  const std::size_t room = kNameMax > tail.size() + 1 ? kNameMax - tail.size() - 1 : 0;
  const std::string name = "." + utf8Prefix(out.stem().string(), room) + tail;
  return (out.parent_path() / name).string();
}

int RemoveStaleTemporaryFiles(const std::string& dir) {
  // Compiled on the first candidate name only: most folders hold none, and compiling the pattern
  // costs more than the rest of a small conversion's start.
  auto pattern = []() -> const std::regex& {
    // The pattern needs a leading dot, ".part-", a pid of 1 to 10 digits (captured), a numeric
    // counter and an extension with no dot or slash.
    static const std::regex kPattern(R"(^\..*\.part-([0-9]{1,10})-[0-9]+\.[^./]*$)");
    return kPattern;
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return 0;
  int removed = 0;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    // Cheap tests run first, so the regex runs only on likely names.
    if (name.size() < 8 || name[0] != '.' || name.find(".part-") == std::string::npos ||
        !std::regex_match(name, m, pattern())) {
      continue;
    }
    // Only regular files are removed, and only when the captured pid belongs to no running
    // process.
    if (!entry.is_regular_file(ec) || ProcessRuns(std::stol(m[1].str()))) continue;
    // A removal that fails is neither counted nor logged.
    if (std::filesystem::remove(entry.path(), ec)) {
      ++removed;
      logger::Info("Removed a temporary file left by an ended process: %s", entry.path().string());
    }
  }
  return removed;
}

}  // namespace transmuto
