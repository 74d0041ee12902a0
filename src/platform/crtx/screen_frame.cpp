#include "platform/crtx/screen_frame.h"

namespace crtx {

void WriteAt(Console& console, int column, int row, std::string_view text) {
  console.ScreenGoto(column, row);
  console.Write(text);
}

void DrawFrame(Console& console, int column, int top, int bottom, std::string_view edge,
               std::string_view inside) {
  WriteAt(console, column, top, edge);
  for (int row = top + 1; row < bottom; ++row) WriteAt(console, column, row, inside);
  WriteAt(console, column, bottom, edge);
}

}  // namespace crtx
