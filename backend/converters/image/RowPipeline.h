#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "backend/converters/image/Image.h"
#include "backend/utils/Error.h"

namespace transmuto {

// The rows of one image, made in order by a producer (a decoder) and taken in order by a
// consumer (an encoder). With two or more cores the producer runs on a thread of its own, a few
// dozen rows ahead, so that decoding and encoding overlap; the whole image is never held.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Row y, asked for in order from 0; the row asked for before it may be reused from then on.
  // Null when the producer failed (its error is what PipeRows returns).
  virtual const std::uint8_t* Row(int y) = 0;
};

// The rows of an image held whole, for encoders that take rows.
class ImageRows final : public RowSource {
 public:
  explicit ImageRows(const Image& image) : image_(image) {}
  const std::uint8_t* Row(int y) override { return image_.Row(y); }

 private:
  const Image& image_;
};

// Writes row y (y = 0, 1, ... in order) into `row`, which holds the row size given to PipeRows.
using RowProducer = std::function<Error(int y, std::uint8_t* row)>;
using RowConsumer = std::function<Error(RowSource& rows)>;

// Runs `consume` on this thread over the `height` rows of `rowBytes` each that `produce` makes.
// The producer's error wins over the consumer's (a consumer left without rows fails too); when
// the consumer ends early the producer is stopped. `threaded` false makes each row on demand on
// this thread.
Error PipeRows(int height, std::size_t rowBytes, const RowProducer& produce,
               const RowConsumer& consume, bool threaded);

// Whether a pipe of rows gets a thread of its own here: when the machine has a second core.
bool RowPipeThreaded();

}  // namespace transmuto
