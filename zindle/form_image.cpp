// The form screen image, generated from zindle/form_image.txt.

#include "zindle/form.h"

namespace zindle {

namespace {

constexpr std::uint8_t kFormImageCells[console::kVideoBufferSize] = {
#include "zindle/form_image_data.inc"
};

} // namespace

const std::uint8_t (&FormImage)[console::kVideoBufferSize] = kFormImageCells;

} // namespace zindle
