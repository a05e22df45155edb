#include "backend/converters/image/RowPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace transmuto {

namespace {

// Rows ahead the producer may run: enough to ride out the encoder's uneven pace (a JPEG
// encoder takes 16 rows per call), small enough to stay in the cache.
constexpr int kRingRows = 64;

// Makes each row when it is asked for, on the caller's thread.
class InlineRows final : public RowSource {
 public:
  InlineRows(std::size_t rowBytes, const RowProducer& produce)
      : row_(rowBytes), produce_(produce) {}
  const std::uint8_t* Row(int y) override {
    if (error_) return nullptr;
    error_ = produce_(y, row_.data());
    return error_ ? nullptr : row_.data();
  }
  Error TakeError() { return std::move(error_); }

 private:
  std::vector<std::uint8_t> row_;
  const RowProducer& produce_;
  Error error_;
};

// A ring of rows filled by a producer thread and emptied in order by the consumer.
class RingRows final : public RowSource {
 public:
  RingRows(int height, std::size_t rowBytes)
      : height_(height), rowBytes_(rowBytes), ring_(rowBytes * kRingRows) {}

  // Producer side: runs until every row is made, the producer fails or the consumer stops.
  void Produce(const RowProducer& produce) {
    for (int y = 0; y < height_; ++y) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || y - taken_ < kRingRows; });
        if (stopped_) return;
      }
      Error err = produce(y, slot(y));
      std::lock_guard lock(mutex_);
      if (err) {
        error_ = std::move(err);
        failed_ = true;
      } else {
        made_ = y + 1;
      }
      changed_.notify_all();
      if (failed_) return;
    }
  }

  const std::uint8_t* Row(int y) override {
    std::unique_lock lock(mutex_);
    taken_ = std::max(taken_, y);  // rows before y are free again
    changed_.notify_all();
    changed_.wait(lock, [&] { return failed_ || made_ > y; });
    return made_ > y ? slot(y) : nullptr;
  }

  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  Error TakeError() {
    std::lock_guard lock(mutex_);
    return std::move(error_);
  }

 private:
  std::uint8_t* slot(int y) {
    return ring_.data() + rowBytes_ * static_cast<std::size_t>(y % kRingRows);
  }

  const int height_;
  const std::size_t rowBytes_;
  std::vector<std::uint8_t> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int made_ = 0;   // rows [0, made_) are ready
  int taken_ = 0;  // rows [0, taken_) are no longer needed
  bool failed_ = false;
  bool stopped_ = false;
  Error error_;
};

}  // namespace

bool RowPipeThreaded() { return std::thread::hardware_concurrency() >= 2; }

Error PipeRows(int height, std::size_t rowBytes, const RowProducer& produce,
               const RowConsumer& consume, bool threaded) {
  if (!threaded) {
    InlineRows rows(rowBytes, produce);
    Error consumed = consume(rows);
    if (Error made = rows.TakeError()) return made;
    return consumed;
  }
  RingRows rows(height, rowBytes);
  Error consumed;
  {
    std::jthread producer([&] { rows.Produce(produce); });
    consumed = consume(rows);
    rows.Stop();
  }
  if (Error made = rows.TakeError()) return made;
  return consumed;
}

}  // namespace transmuto
