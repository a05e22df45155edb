/*
 * Answers every front-end call by forwarding to the registry, the shell, or the history, preset,
 * conversion and update services, and turning their failures into Result values with a fallback
 * error code. The constructor wires the task manager's change reports to the conversion service
 * and creates a cancellable background context that each started conversion receives. Shutdown
 * cancels that context before shutting the conversion service down. The shell and the pending
 * notices are shared across threads under mu_.
 */
#include "backend/services/AppService.h"

#include "backend/config/Config.h"
#include "backend/models/FileInfo.h"
#include "backend/services/FileDescriptions.h"
#include "backend/services/RequestFolders.h"
#include "backend/utils/ExternalTool.h"
#include "backend/utils/FileUtils.h"
#include "backend/utils/Logger.h"

namespace transmuto {

// Members are built in declaration order, so tasks_ and history_ exist before conversion_ takes
// them; declaring conversion_ above them in the class would hand it unbuilt objects.
AppService::AppService(Database& db, const Registry& registry, ConversionLimits limits,
                       std::string update_url, HTTPClientOptions http)
    : registry_(registry),
      history_(db),
      presets_(db, [&registry](const std::string& from,
                               const std::string& to) -> ErrorOr<nlohmann::ordered_json> {
        // Gives the preset service a pair's option list, the same one GetConversionOptions
        // returns, or the registry's error when no converter handles the pair.
        auto c = registry.GetConverter(from, to);
        if (!c.ok()) return c.error();
        auto list = nlohmann::ordered_json::array();
        for (const auto& o : (*c)->GetOptions(from, to)) list.push_back(o.ToJson());
        return list;
      }),
      conversion_(tasks_, history_, registry, limits),
      updates_(update_url.empty() ? config::Get().update.api_url : update_url, std::move(http)) {
  // Each task change the manager reports makes the conversion service emit progress for that task
  // id.
  tasks_.SetProgressCallback([this](const std::string& id) { conversion_.emitProgress(id); });
  // The cancel function is kept for Shutdown; ctx_ itself is passed to each StartConversion call.
  std::tie(ctx_, cancel_ctx_) = Context::WithCancel(Context::Background());
}

// Destruction runs the same cancel-then-shutdown sequence, also when the front end never called
// Shutdown.
AppService::~AppService() { Shutdown(); }

void AppService::Startup(std::shared_ptr<Shell> shell) {
  {
    // The shell is swapped under mu_ because shell() may read it from another thread at the same
    // time.
    std::lock_guard lock(mu_);
    shell_ = shell;
  }
  // The conversion service gets its own reference to the same shell.
  conversion_.SetShell(std::move(shell));
  logger::Info("Application started");
}

void AppService::Shutdown() {
  // The context is cancelled first, so tasks started with ctx_ are told to stop before the
  // conversion service is shut down.
  cancel_ctx_();
  conversion_.Shutdown();
}

// Returns a copy of the pointer, so the caller can run a dialog without holding mu_ and the shell
// stays alive while in use.
std::shared_ptr<Shell> AppService::shell() const {
  std::lock_guard lock(mu_);
  return shell_;
}

Result AppService::SelectFiles() {
  auto sh = shell();
  // Before Startup, or after a null shell was given, there is no window to show a dialog in.
  if (!sh) return Result::Fail(codes::kFileNoPermission, {{"reason", "no window is available"}});
  auto paths = sh->PickFiles("Select Files");
  if (!paths.ok())
    return Result::Fail(codes::kFileNoPermission, {{"reason", paths.error().text()}});
  auto list = nlohmann::ordered_json::array();
  // Paths whose file information cannot be read are left out without an error, so the list may be
  // shorter than the selection.
  for (const auto& p : *paths) {
    auto info = transmuto::GetFileInfo(p);
    if (info.ok()) list.push_back(info->ToJson());
  }
  return Result::Ok(std::move(list));
}

Result AppService::GetFileInfo(const std::string& path) {
  auto info = transmuto::GetFileInfo(path);
  // Every failure to read the file is reported as kFileNotFound with the path, whatever the cause.
  if (!info.ok()) return Result::Fail(codes::kFileNotFound, {{"path", path}});
  return Result::Ok(info->ToJson());
}

Result AppService::DescribeFiles(const std::vector<std::string>& paths) {
  // The set keeps each source format once, even when several targets share it; DescribeFiles uses
  // it to refuse formats nothing converts from.
  std::set<std::string> sources;
  for (const auto& p : registry_.GetAllFormatsWithCategory()) sources.insert(p.from);
  return Result::Ok(transmuto::DescribeFiles(paths, sources));
}

Result AppService::SelectInputFolder() {
  auto sh = shell();
  if (!sh) return Result::Fail(codes::kFileNoPermission, {{"reason", "no window is available"}});
  auto dir = sh->PickFolder("Select Folder");
  if (!dir.ok()) return Result::Fail(codes::kFileNoPermission, {{"reason", dir.error().text()}});
  return Result::Ok(*dir);
}

Result AppService::GetSupportedFormats() {
  auto list = nlohmann::ordered_json::array();
  for (const auto& p : registry_.GetAllFormatsWithCategory()) list.push_back(p.ToJson());
  return Result::Ok(std::move(list));
}

Result AppService::GetFormats() {
  auto list = nlohmann::ordered_json::array();
  for (const auto& f : registry_.Formats()) list.push_back(f.ToJson());
  return Result::Ok(std::move(list));
}

Result AppService::ValidateConversion(const std::string& from, const std::string& to) {
  auto c = registry_.GetConverter(from, to);
  // The registry's error is passed on, with kUnsupportedFormat as the fallback code.
  if (!c.ok()) return Result::FromError(c.error(), codes::kUnsupportedFormat);
  return Result::Ok();
}

Result AppService::GetConversionOptions(const std::string& from, const std::string& to) {
  auto c = registry_.GetConverter(from, to);
  if (!c.ok()) return Result::FromError(c.error(), codes::kUnsupportedFormat);
  auto list = nlohmann::ordered_json::array();
  for (const auto& o : (*c)->GetOptions(from, to)) list.push_back(o.ToJson());
  return Result::Ok(std::move(list));
}

Result AppService::StartConversion(const ConversionRequest& asked) {
  if (asked.files.empty()) return Result::Fail(codes::kNoFiles);
  // Folders become the files below them before anything is checked or started.
  auto request = ExpandRequestFolders(asked, registry_);
  if (!request.ok()) return Result::FromError(request.error(), codes::kInvalidRequest);
  // The empty check is repeated after expansion because folders may expand to no files, an empty
  // folder for instance.
  if (request->files.empty()) return Result::Fail(codes::kNoFiles);
  // Every file is checked once, by the conversion service before it makes the task.
  auto id = conversion_.StartConversion(ctx_, *request);
  if (!id.ok()) return Result::FromError(id.error(), codes::kConversionFailed);
  return Result::Ok({{"taskId", *id}});
}

Result AppService::GetConversionProgress(const std::string& task_id) {
  auto p = conversion_.GetProgress(task_id);
  // Any failure to get the progress is answered as an unknown task.
  if (!p.ok()) return Result::Fail(codes::kInvalidRequest, {{"reason", "Task not found"}});
  return Result::Ok(p->ToJson());
}

Result AppService::GetFileErrorDetails(const std::string& task_id, int index) {
  auto details = conversion_.GetFileErrorDetails(task_id, index);
  // An absent value, whatever the reason, becomes one generic kInvalidRequest failure.
  if (!details) {
    return Result::FromError(Error::Make("no error details for this file"),
                             codes::kInvalidRequest);
  }
  return Result::Ok(nlohmann::ordered_json{{"details", *details}});
}

Result AppService::CancelConversion(const std::string& task_id) {
  // An Error that converts to true carries a failure; a false one means success.
  if (Error err = conversion_.CancelConversion(task_id)) {
    return Result::FromError(err, codes::kInvalidRequest);
  }
  return Result::Ok();
}

Result AppService::SelectOutputDirectory() {
  auto sh = shell();
  if (!sh) return Result::Fail(codes::kFileNoPermission, {{"reason", "no window is available"}});
  auto dir = sh->PickFolder("Select Output Directory");
  if (!dir.ok()) return Result::Fail(codes::kFileNoPermission, {{"reason", dir.error().text()}});
  return Result::Ok(*dir);
}

Result AppService::OpenOutputFolder(const std::string& path) {
  if (path.empty()) return Result::Fail(codes::kInvalidRequest, {{"reason", "Path is empty"}});
  // Without a shell the call still succeeds and opens nothing.
  if (auto sh = shell()) sh->OpenURL("file://" + path);
  return Result::Ok();
}

Result AppService::GetConversionHistory(int limit, int offset) {
  // Both the page of rows and the total count must load; either error fails the whole call.
  auto rows = history_.GetConversionHistory(limit, offset);
  if (!rows.ok()) return Result::FromError(rows.error(), codes::kInvalidRequest);
  auto total = history_.CountTasks();
  if (!total.ok()) return Result::FromError(total.error(), codes::kInvalidRequest);
  // An empty page, an offset past the last task for instance, answers with a null value rather
  // than an empty list, still carrying the full total.
  Result result = Result::Ok(nullptr);
  if (!rows->empty()) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& r : *rows) list.push_back(r.ToJson());
    result = Result::Ok(std::move(list));
  }
  // The page's count shows every stored task, not only this page's.
  result.total = *total;
  return result;
}

Result AppService::ClearConversionHistory() {
  if (Error err = history_.ClearHistory()) return Result::FromError(err, codes::kInvalidRequest);
  return Result::Ok();
}

Result AppService::DeleteHistoryItem(const std::string& task_id) {
  if (Error err = history_.DeleteHistoryItem(task_id)) {
    return Result::FromError(err, codes::kInvalidRequest);
  }
  return Result::Ok();
}

Result AppService::GetAppInfo() {
  const auto& app = config::Get().app;
  return Result::Ok({{"name", app.name},
                     {"version", app.version},
                     {"versionCode", app.version_code},
                     {"productID", app.product_id}});
}

void AppService::AddNotice(nlohmann::ordered_json notice) {
  // Notices may arrive from any thread, hence the lock.
  std::lock_guard lock(mu_);
  notices_.push_back(std::move(notice));
}

Result AppService::TakeNotices() {
  std::lock_guard lock(mu_);
  auto list = nlohmann::ordered_json::array();
  // Moving every notice out and clearing the list under one lock hands each notice out exactly
  // once, in the order it was added.
  for (auto& n : notices_) list.push_back(std::move(n));
  notices_.clear();
  return Result::Ok(std::move(list));
}

Result AppService::GetToolStatus() {
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  // The table fixes the two tools and the keys they get in the answer.
  const std::pair<const char*, const ExternalTool*> tools[] = {{"ffmpeg", &FFmpegTool()},
                                                               {"calibre", &CalibreTool()}};
  for (const auto& [key, tool] : tools) {
    // Each call probes the tool afresh; nothing is cached here.
    const ToolStatus status = transmuto::GetToolStatus(*tool);
    data[key] = {
        {"installed", status.installed}, {"version", status.version}, {"path", status.path}};
  }
  return Result::Ok(std::move(data));
}

Result AppService::CheckForUpdates() {
  auto info = updates_.CheckForUpdates();
  if (!info.ok()) {
    // An error that already carries an AppError keeps its own code with no fallback; any other
    // failure becomes kNetworkError with the raw text as reason and a cause that
    // UpdateFailureCause derives from that text.
    if (info.error().AsAppError() != nullptr) return Result::FromError(info.error(), "");
    nlohmann::ordered_json params{{"cause", UpdateFailureCause(info.error().text())},
                                  {"reason", info.error().text()}};
    return Result::Fail(codes::kNetworkError, std::move(params));
  }
  return Result::Ok(info->ToJson());
}

// This and the preset calls below forward to the preset service and report its errors with
// kInvalidRequest as the fallback code.
Result AppService::ListPresets(const std::string& from, const std::string& to) {
  auto list = presets_.List(from, to);
  if (!list.ok()) return Result::FromError(list.error(), codes::kInvalidRequest);
  auto data = nlohmann::ordered_json::array();
  for (const auto& p : *list) data.push_back(p.ToJson());
  return Result::Ok(std::move(data));
}

Result AppService::SavePreset(const Preset& preset, bool replace) {
  auto saved = presets_.Save(preset, replace);
  if (!saved.ok()) return Result::FromError(saved.error(), codes::kInvalidRequest);
  return Result::Ok(saved->ToJson());
}

Result AppService::RenamePreset(const std::string& old_name, const std::string& new_name) {
  if (Error err = presets_.Rename(old_name, new_name)) {
    return Result::FromError(err, codes::kInvalidRequest);
  }
  return Result::Ok();
}

Result AppService::DeletePreset(const std::string& name) {
  if (Error err = presets_.Delete(name)) return Result::FromError(err, codes::kInvalidRequest);
  return Result::Ok();
}

Result AppService::ApplyPreset(const std::string& name) {
  auto p = presets_.Apply(name);
  if (!p.ok()) return Result::FromError(p.error(), codes::kInvalidRequest);
  return Result::Ok(p->ToJson());
}

Result AppService::ExportPresets(const std::string& path) {
  auto n = presets_.Export(path);
  if (!n.ok()) return Result::FromError(n.error(), codes::kInvalidRequest);
  return Result::Ok({{"count", *n}});
}

Result AppService::ImportPresets(const std::string& path) {
  auto n = presets_.Import(path);
  if (!n.ok()) return Result::FromError(n.error(), codes::kInvalidRequest);
  return Result::Ok({{"count", *n}});
}

bool AppService::HasRunningTasks() { return conversion_.HasRunningTasks(); }

bool AppService::WaitForTask(const std::string& task_id, std::chrono::milliseconds timeout) {
  return conversion_.WaitForTask(task_id, timeout);
}

}  // namespace transmuto
