// Files as DOS programs use them: text files (CR LF lines, Ctrl-Z ends the
// file) and files of bytes. Every operation reports failure as a result.
// Names that do not exist exactly are found again without regard to case
// (see paths.h); a created file keeps the name as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/text.h"

namespace dos {

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  bool OpenRead(std::string_view path);
  bool Create(std::string_view path);   // truncates an existing file
  bool Append(std::string_view path);   // creates it when missing
  bool IsOpen() const;

  // Reads one line into line (without its end). A line longer than line's
  // capacity is cut and the rest of it skipped. CR LF or LF ends a line; a
  // Ctrl-Z or the end of the data ends the file; a CR alone is text, and
  // a last line without its end is still a line. False at the end of the file.
  template <std::size_t N>
  bool ReadLine(vexal::Text<N>& line) {
    line.Clear();
    return ReadLineInto(line.kCapacity, [&](std::uint8_t c) { line.Append(c); });
  }
  bool AtEnd();
  // Bytes from the start of the file to where the next read or write goes,
  // buffered writes counted; -1 when closed or on an error.
  std::int64_t Position() const;

  bool Write(std::string_view s);       // false when the write failed
  bool WriteLineEnd();                  // CR LF
  bool Flush();
  bool Close();                         // false when the final write, or any
                                        // earlier one, failed

 private:
  template <typename F>
  bool ReadLineInto(std::size_t capacity, F&& store);
  int NextByte();                       // -1 at the end
  bool OpenWith(std::string_view path, const char* mode, bool mayCreate);
  static constexpr int kNone = -1;
  static constexpr std::size_t kBufferSize = 4096;
  static constexpr int kCtrlZ = 26;
  std::FILE* file_ = nullptr;
  bool ended_ = false;
  bool writeFailed_ = false;
  int pending_ = kNone;                 // a byte read ahead, or kNone
  char buffer_[kBufferSize];            // the file's own buffer, for its whole life
};

template <typename F>
bool TextFile::ReadLineInto(std::size_t capacity, F&& store) {
  int c = NextByte();
  if (c == kNone) return false;
  std::size_t stored = 0;
  auto keep = [&](int byte) {
    if (stored < capacity) {
      store(static_cast<std::uint8_t>(byte));
      ++stored;
    }
  };
  for (; c != kNone; c = NextByte()) {
    if (c == '\n') return true;
    if (c == '\r') {
      int next = NextByte();
      if (next == '\n') return true;
      pending_ = next;  // a CR alone is part of the line
    }
    keep(c);
  }
  return true;  // the last line needs no line end
}

class ByteFile {
 public:
  ByteFile() = default;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ~ByteFile();

  bool OpenRead(std::string_view path);
  bool Create(std::string_view path);
  // A new file that did not exist: never one already there, never through a
  // symbolic link.
  bool CreateNew(std::string_view path);
  // An existing plain file to add to at its end: not through a symbolic
  // link, not one with a second name, not another user's.
  bool OpenAppend(std::string_view path);
  bool IsOpen() const;
  // Reads up to n bytes; the count read (0 at the end or on an error).
  std::size_t Read(std::uint8_t* data, std::size_t n);
  bool Write(const std::uint8_t* data, std::size_t n);
  bool AtEnd();
  std::int64_t Size();                  // -1 on an error
  // Moves the read position to byte at from the start.
  bool Seek(std::int64_t at);
  // The written bytes handed to the system (they outlive the process).
  bool Flush();
  // An exclusive lock on the open file, held until it is closed; false at
  // once when another holds one.
  bool TryLock();
  // The written bytes on the disk itself, not only in the system's cache.
  bool Sync();
  bool Close();

 private:
  bool OpenWith(std::string_view path, const char* mode, bool mayCreate);
  bool OpenDescriptor(std::string_view path, int flags);
  std::FILE* file_ = nullptr;
  bool writeFailed_ = false;
};

bool Erase(std::string_view path);
bool Exists(std::string_view path);     // a file or directory, any case
// Offsets and sizes in 64 bits, past 2 GB where long has 32.
std::int64_t FileSize(std::string_view path);   // -1 when it cannot be read
// A plain file at path (not a link to one), of any size.
bool IsPlainFile(std::string_view path);
// from takes the place of to, at once: to is either what it was or from.
bool Rename(std::string_view from, std::string_view to);
// The permission bits of the file at to onto the file at from (for a new
// file that will replace it); false when to does not exist.
bool CopyPermissions(std::string_view to, std::string_view from);
// The file's time of last change, in seconds since 1970 (the host's own
// count).
bool SetModifiedTime(std::string_view path, long long seconds);
long long ModifiedTime(std::string_view path);  // -1 when it cannot be read
// Whether a file could be created at path: its directory exists and takes
// new files, and path is not a directory or an unwritable file. Nothing is
// left behind.
bool CanCreate(std::string_view path);
// Why a file cannot be created or written at path, in a few words for the
// user ("directory /home/u/text does not exist", "Permission denied"); the
// host's reason for the last failure (errno) when none of the usual ones.
vexal::Text255 CreateProblem(std::string_view path);

}  // namespace dos
