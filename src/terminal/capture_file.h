// CaptureFile: the text capture that the FILE menu opens and closes and the
// terminal loop and the text upload write into while it is open.
//
// The capture is on the disk as it runs, so `tail -f` follows it and a
// program that dies (even by SIGKILL) loses nothing it had shown: what waits
// in the buffer is written out whenever the terminal loop has shown all that
// came (it goes idle) and before it acts on a key (which may open a menu or
// the review), and after each line an upload sends. Under a flood, which
// never leaves the loop idle, the buffer goes out each time it is full.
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
  bool Unwritten = false;  // bytes wait in the buffer
};

// Closes the stream (writing out its buffer) and forgets the name. Returns
// false when the final write failed.
inline bool CaptureClose(CaptureFile& capture) {
  bool written = true;
  if (capture.Stream.IsOpen()) written = capture.Stream.Close();
  capture.Open = false;
  capture.Unwritten = false;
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
  capture.Unwritten = true;
  if (!capture.Stream.Write(std::string_view(&ch, 1))) CaptureEndAfterWriteError(capture, console);
}

// Received characters (no CR among them) into an open capture, as one write.
inline void CaptureWriteText(CaptureFile& capture, crtx::Console& console, std::string_view text) {
  if (!capture.Open || text.empty()) return;
  capture.Unwritten = true;
  if (!capture.Stream.Write(text)) CaptureEndAfterWriteError(capture, console);
}

// A line end, after the line's text when one is given.
inline void CaptureWriteLine(CaptureFile& capture, crtx::Console& console, std::string_view line) {
  if (!capture.Open) return;
  capture.Unwritten = true;
  const bool written = line.empty() || capture.Stream.Write(line);
  if (!written || !capture.Stream.WriteLineEnd()) {
    CaptureEndAfterWriteError(capture, console);
  }
}

// What waits in the buffer, to the file now (one write, none when nothing
// waits).
inline void CaptureWriteOut(CaptureFile& capture, crtx::Console& console) {
  if (!capture.Unwritten || !capture.Open) return;
  capture.Unwritten = false;
  if (!capture.Stream.Flush()) CaptureEndAfterWriteError(capture, console);
}

}  // namespace terminal
