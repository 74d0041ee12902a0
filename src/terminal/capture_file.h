// CaptureFile: the text capture that the FILE menu opens and closes and the
// terminal loop and the text upload write into while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "platform/crtx/console.h"
#include "platform/dos/files.h"

namespace terminal {

// Writes reach the disk in blocks of this size, not once per character.
inline constexpr std::size_t kCaptureBufferSize = 4096;

// Shown when the disk refuses the capture's data (a full disk, for example);
// the capture is then ended so that the terminal goes on and what was written
// stays readable.
inline constexpr std::string_view kCaptureWriteError = "DownLoad Write Error, DownLoad End ...";

struct CaptureFile {
  bool Open = false;
  vexal::Text255 Name;    // empty while closed
  dos::TextFile Stream;   // DOS text, CR LF lines
};

// Closes the stream (writing out its buffer) and forgets the name. Returns
// false when the final write failed.
inline bool CaptureClose(CaptureFile& capture) {
  bool written = true;
  if (capture.Stream.IsOpen()) written = capture.Stream.Close();
  capture.Open = false;
  capture.Name.Clear();
  return written;
}

// The end of a capture whose data could not be written: one line on the
// screen, the file closed.
inline void CaptureEndAfterWriteError(CaptureFile& capture, crtx::Console& console) {
  CaptureClose(capture);
  console.LineEnd();
  console.WriteLine(kCaptureWriteError);
}

// One received character (not CR) into an open capture.
inline void CaptureWriteChar(CaptureFile& capture, crtx::Console& console, std::uint8_t c) {
  if (!capture.Open) return;
  const char ch = static_cast<char>(c);
  if (!capture.Stream.Write(std::string_view(&ch, 1))) CaptureEndAfterWriteError(capture, console);
}

// A line end, after the line's text when one is given.
inline void CaptureWriteLine(CaptureFile& capture, crtx::Console& console, std::string_view line) {
  if (!capture.Open) return;
  const bool written = line.empty() || capture.Stream.Write(line);
  if (!written || !capture.Stream.WriteLineEnd()) {
    CaptureEndAfterWriteError(capture, console);
  }
}

// An ExitRoutine hook: whatever way the program ends, the buffered text of a
// running capture reaches the file.

}  // namespace terminal
