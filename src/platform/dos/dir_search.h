// Directory search with a DOS attribute mask: find first, find next.
//
// Attributes on the host: directories 0x10; plain files 0x20, plus 0x01 when
// the user may not write them; names starting with a dot (but "." and "..")
// are hidden, 0x02; other kinds of entry (devices, pipes, sockets) are
// system entries, 0x04. As on DOS, plain files always match the mask, and
// an entry with the hidden, system or directory bit only when the mask has
// every one of its bits. "." and ".." are listed except in a drive's root.
// Entries come in the host's directory order, names at full length.
#pragma once

#include <cstdint>
#include <dirent.h>
#include <string_view>

#include "common/text.h"
#include "platform/dos/paths.h"

namespace dos {

class Drives;

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

struct DirEntry {
  vexal::Text<255> Name;
  std::uint8_t Attr = 0;
  std::uint64_t Size = 0;  // bytes; 0 for a directory
};

// DOS wildcards without regard to case: '*' any run of characters, '?' one
// character. A pattern ending in ".*" also matches a name without a dot, so
// "*.*" matches every name, as DOS users expect.
bool WildcardMatch(std::string_view pattern, std::string_view name);

class DirSearch {
 public:
  explicit DirSearch(const Drives& drives) : drives_(drives) {}
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;
  ~DirSearch();

  // pattern: an optional directory (drive letter, either separator) and a
  // name with wildcards: "H:/radio/*.txt", "*.*". False when nothing
  // matches or the directory cannot be read.
  bool First(std::string_view pattern, std::uint8_t attributeMask, DirEntry& entry);
  // The next match; false when there is none left.
  bool Next(DirEntry& entry);

 private:
  void Close();

  const Drives& drives_;
  DIR* dir_ = nullptr;
  vexal::Text<255> pattern_;
  std::uint8_t mask_ = 0;
  bool atRoot_ = false;
};

}  // namespace dos
