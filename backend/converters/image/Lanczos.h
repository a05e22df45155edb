#pragma once

#include "backend/converters/image/Image.h"

namespace transmuto {

// Resamples `source` to exactly width x height with a separable Lanczos filter of support 3
// (sinc(x)·sinc(x/3)), widened by the scale factor when shrinking. Colours are filtered
// premultiplied by alpha. The result has 8 bits a channel: RGBA when the source has any alpha,
// RGB otherwise (grey is widened to RGB). Rows are shared among the processor's threads.
ErrorOr<Image> ResizeLanczos(const Image& source, int width, int height);

}  // namespace transmuto
