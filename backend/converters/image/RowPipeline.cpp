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

// A ring of rows filled by a producer thread and emptied in order by the consumer. A side that
// must wait sleeps until the other has moved kBatch rows on (or ended), not one: waking a thread
// for every row would cost more than the row.
class RingRows final : public RowSource {
 public:
  RingRows(int height, std::size_t rowBytes)
      : height_(height), rowBytes_(rowBytes), ring_(rowBytes * kRingRows) {}

  // Producer side: runs until every row is made, the producer fails or the consumer stops.
  void Produce(const RowProducer& produce) {
    for (int y = 0; y < height_; ++y) {
      {
        std::unique_lock lock(mutex_);
        publish(y);
        if (y - taken_ >= kRingRows) {
          producerNeeds_ = y - kRingRows + kBatch;
          changed_.wait(lock, [&] { return stopped_ || taken_ >= producerNeeds_; });
          producerNeeds_ = kNobody;
        }
        if (stopped_) return;
      }
      if (Error err = produce(y, slot(y))) {
        std::lock_guard lock(mutex_);
        error_ = std::move(err);
        failed_ = true;
        changed_.notify_all();
        return;
      }
    }
    std::lock_guard lock(mutex_);
    publish(height_);
  }

  const std::uint8_t* Row(int y) override {
    std::unique_lock lock(mutex_);
    taken_ = std::max(taken_, y);  // rows before y are free again
    if (producerNeeds_ != kNobody && taken_ >= producerNeeds_) changed_.notify_all();
    if (made_ <= y && !failed_) {
      consumerNeeds_ = std::min(height_, y + kBatch);
      changed_.wait(lock, [&] { return failed_ || made_ >= consumerNeeds_; });
      consumerNeeds_ = kNobody;
    }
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
  static constexpr int kBatch = 16;
  static constexpr int kNobody = -1;

  // Rows [0, made) are ready; wakes a consumer waiting for them. Called with the lock held.
  void publish(int made) {
    made_ = made;
    if (consumerNeeds_ != kNobody && made_ >= consumerNeeds_) changed_.notify_all();
  }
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
  int producerNeeds_ = kNobody;  // the producer sleeps until taken_ reaches this
  int consumerNeeds_ = kNobody;  // the consumer sleeps until made_ reaches this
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
