#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/models/Task.h"

namespace transmuto {

// Whether a planned output path is already taken on disk by something that must be kept; gets
// the planned path and the input it is planned for.
using OccupiedFn = std::function<bool(const std::string& path, const std::string& input)>;

// Output names of one task, in list order: "<base without extension>.<target>" in `output_dir`,
// with " (n)" added, from 2 on, where an earlier file of the task took the name or where
// `occupied` says the folder already holds something under it. Without `occupied` only the
// task's own names count (existing files are replaced).
std::vector<std::string> PlanOutputPaths(const std::vector<std::string>& inputs,
                                         const std::string& target, const std::string& output_dir,
                                         const OccupiedFn& occupied = {});

// The output paths of a start, in list order: in the request's output folder, or, when it asks
// for outputs beside their inputs, each in its input's own folder; the same keep-both rule
// (replace instead when the request says overwrite). Clears the folders of temporary files that
// ended processes left behind first (RemoveStaleTemporaryFiles).
std::vector<std::string> PlanRequestOutputs(const ConversionRequest& request);

// The folder a task's outputs go to, as history records it: the request's output folder, or, with
// outputs beside their inputs, the deepest folder that holds every input ("." when they share
// none but the working folder).
std::string TaskOutputFolder(const ConversionRequest& request);

// The default rule for `occupied` for a whole task in `dir`: the folder is listed once, and only a
// name found in it is looked at further (with ExistsAndIsNotInput).
OccupiedFn OccupiedInFolder(const std::string& dir);

// The default rule for `occupied`: something exists at the path and it is not the input itself
// (re-encoding a text file onto itself writes over the input on purpose).
bool ExistsAndIsNotInput(const std::string& path, const std::string& input);

// The hidden name a converter writes before the result is renamed into place:
// ".<stem>.part-<pid>-<counter>.<target>" beside `output`. It keeps the target's extension
// (outside tools choose the container from it) and fits the file system's name limit: when the
// stem is too long it is shortened at a character boundary; the pid and counter keep the name
// unique.
std::string TemporaryOutputPath(const std::string& output, const std::string& target, long pid,
                                std::uint64_t counter);

// Removes, from `dir`, the temporary outputs of ours (names made by TemporaryOutputPath) whose
// process no longer runs: what a killed program or a power cut left behind. Returns how many
// files were removed. Files of running processes (this one included) are kept.
int RemoveStaleTemporaryFiles(const std::string& dir);

}  // namespace transmuto
