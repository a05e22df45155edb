/*
 * Turns progress events into output. Update prints one line per file the first time an event shows
 * it completed, failed or cancelled, and tallies those outcomes; on a terminal it also redraws a
 * bar on the last line. Finish erases the bar and prints a summary. bar_shown_ records whether the
 * cursor sits on a drawn bar, so each file line or summary first erases it with a carriage return
 * and the clear-line escape.
 */
#include "cli/ProgressView.h"

#include <fmt/format.h>

namespace transmuto::cli {

void ProgressView::Update(const nlohmann::ordered_json& p) {
  const auto& files = p["files"];
  total_ = p.value("totalFiles", 0);
  status_ = p.value("status", "");
  // reported_ only grows, so the flags of files already printed survive an event that lists fewer
  // files.
  if (reported_.size() < files.size()) reported_.resize(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    if (reported_[i]) continue;
    const std::string st = f.value("status", "");
    if (st != "completed" && st != "failed" && st != "cancelled") continue;
    reported_[i] = true;
    if (bar_shown_) out_ << "\r\033[2K";
    if (st == "completed") {
      ++succeeded_;
      out_ << "ok      " << f.value("inputPath", "") << " -> " << f.value("outputPath", "") << "\n";
    } else if (st == "cancelled") {
      ++cancelled_;
      out_ << "cancelled " << f.value("inputPath", "") << "\n";
    } else {
      ++failed_;
      out_ << "failed  " << f.value("inputPath", "") << ": " << f.value("error", "") << "\n";
    }
    bar_shown_ = false;
  }
  if (terminal_) drawBar(p);
  out_.flush();
}

void ProgressView::drawBar(const nlohmann::ordered_json& p) {
  constexpr int kWidth = 30;
  // The weighted figure moves while a long file converts; older engines only sent the other.
  const int overall = p.value("weightedProgress", p.value("overallProgress", 0));
  // Integer division: 50% fills 15 of the 30 cells, and 99% fills 29.
  const int filled = overall * kWidth / 100;
  std::string current = p.value("currentFile", "");
  // Long names keep their last 37 characters after "...", 40 characters in all.
  if (current.size() > 40) current = "..." + current.substr(current.size() - 37);
  out_ << "\r\033[2K[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] "
       << fmt::format("{:3}% {}/{} {}", overall, succeeded_ + failed_ + cancelled_, total_,
                      current);
  bar_shown_ = true;
}

void ProgressView::Finish(double seconds) {
  if (bar_shown_) out_ << "\r\033[2K";
  const std::string cancelled =
      cancelled_ > 0 ? fmt::format(", {} cancelled", cancelled_) : std::string();
  // An empty status_ reads "finished". A total of 1 gives "file" and any other total gives
  // "files".
  out_ << fmt::format("{}: {} of {} file{} converted, {} failed{}, in {:.2f}s\n",
                      status_.empty() ? "finished" : status_, succeeded_, total_,
                      total_ == 1 ? "" : "s", failed_, cancelled, seconds);
  out_.flush();
}

}  // namespace transmuto::cli
