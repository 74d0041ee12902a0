// Text placed by screen position, and the frames of whole lines that the
// selector's log-disk box and the transfer window are drawn with.
#pragma once

#include <string_view>

#include "platform/crtx/console.h"

namespace crtx {

void WriteAt(Console& console, int column, int row, std::string_view text);
// edge on rows top and bottom, inside on every row between, each from column.
void DrawFrame(Console& console, int column, int top, int bottom, std::string_view edge,
               std::string_view inside);

}  // namespace crtx
