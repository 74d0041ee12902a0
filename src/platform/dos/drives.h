// Drive letters: names for host directories, each with its own current
// directory, as on DOS.
//
// The table comes from the environment: C: is always the host's root "/"
// (so every host directory has a name on C:), H: is the home directory
// ($HOME), and VEXAL_DRIVES adds or replaces others: "D:/mnt/data E:/srv".
// A letter not in the table is a missing drive: changing to it fails.
//
// Directories are kept relative to their drive's root and written with the
// host separator: "H:/radio", and "H:/" for the root itself. A directory
// cannot be left upwards through its drive's root. The process's current
// directory is always the current drive's directory, so relative host names
// mean the same to the system and to these services.
//
// The file operations (files.h) read the drive letters from the environment
// themselves, so a program builds its Drives from the environment too; a
// Drives on another table agrees with them only on host paths.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/dos/paths.h"

namespace dos {

inline constexpr int kDriveCount = 26;

struct DriveTable {
  // Host root of each letter A..Z, canonical, "/" for the host root; empty
  // when the letter is not a drive.
  std::array<std::string, kDriveCount> roots;

  // False (and the table unchanged) for a letter outside A..Z or a root that
  // is not an existing directory.
  bool Set(char letter, std::string_view hostRoot);
  std::string_view RootOf(char letter) const;  // empty when missing

  static DriveTable FromEnvironment();
};

// The host root of one drive as the environment gives it (see above).
bool DriveRootFromEnvironment(char letter, HostPath& root);

class Drives {
 public:
  Drives();                                // the table from the environment
  explicit Drives(const DriveTable& table);
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;

  // The start directory becomes the current directory of every drive that
  // holds it, and the drive with the longest such root is current; drives
  // that do not hold it start at their roots. When no drive holds it (a
  // table without "/"), the first drive's root becomes current.

  char CurrentDrive() const { return current_; }   // 'A'..'Z'
  bool HasDrive(char letter) const;

  // False for a letter that is not a drive (or whose directory is gone
  // along with its root); the current drive then stays.
  bool ChangeDrive(char letter);
  bool ChangeDrive(std::string_view drive);        // "H:" exactly

  // Relative, absolute, or with a drive letter (which also becomes the
  // current drive). False when the directory does not exist.
  bool ChangeDir(std::string_view path);

  // "H:/radio" of the given drive (0 for the current one); false for a
  // missing drive or a directory longer than 255 characters.
  bool CurrentDir(char letter, PathText& out) const;
  PathText CurrentDir(char letter = 0) const;      // empty on failure

  // A DOS name as a host path, the drive's directory applied and case
  // resolved.
  bool HostPathOf(std::string_view name, HostPath& out, CaseMode mode) const;

  // The drive and the drive-relative path ("/radio/log.txt", "/" for the
  // root) that a name expands to, "." and ".." taken out.
  bool Locate(std::string_view name, char& letter, HostPath& relative) const;

  std::string_view RootOf(char letter) const { return table_.RootOf(letter); }

 private:
  bool Join(char letter, std::string_view relative, HostPath& out) const;
  bool Enter(char letter, std::string_view relative);

  DriveTable table_;
  std::array<std::string, kDriveCount> dirs_;  // drive-relative, "/" at the root
  char current_ = 'C';
};

}  // namespace dos
