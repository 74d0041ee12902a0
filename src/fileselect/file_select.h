// The file selector: given a file name, a directory or nothing, it returns a
// file to send. A name of a file that can be opened comes back at once;
// otherwise the directory is listed in a 5 x 20 grid and the user moves a
// highlight with the configured keys, enters directories, changes the drive,
// and picks a file (its full path) or cancels (the empty text).
//
// The selector changes the current drive and directory while it runs and
// puts back the ones of the call's start on every way out.
#pragma once

#include <string_view>

#include "fileselect/selector_model.h"
#include "fileselect/selector_screen.h"
#include "platform/crtx/console.h"
#include "platform/dos/drives.h"
#include "platform/dos/paths.h"

namespace fileselect {

// Probed when the caller gives no name: a file of this name in the current
// directory is returned (as the empty text) without showing the selector.
inline constexpr std::string_view kProbeName = "$$$";

using SelectedPath = dos::PathText;

class FileSelector {
 public:
  // Until SetKeys the keys are the configuration's defaults, so the
  // selector may be made before the configuration is read.
  FileSelector(crtx::Console& console, dos::Drives& drives);
  FileSelector(const FileSelector&) = delete;
  FileSelector& operator=(const FileSelector&) = delete;

  SelectedPath FileSelect(std::string_view spec);
  void SetKeys(const SelectorKeys& keys) { keys_ = keys; }

  // The model as the last listing and move left it, for tests.
  const SelectorTable& Table() const { return table_; }
  Cursor Position() const { return cursor_; }

  // Fills the table from a directory search in the current directory, in
  // listing order (ListedBefore).
  void ReadDirectory(std::string_view pattern);

 private:
  bool CanOpen(std::string_view spec);
  // The pattern's directory becomes current; the name part is what to list.
  void EnterPattern(std::string_view spec, const dos::PathText& savedDir,
                    dos::PathText& listPattern);
  void Restore(const dos::PathText& savedDir);
  SelectedPath SelectLoop();
  // Back to the start cell of a fresh listing of the current directory.
  void Restart();
  // The cleared screen in the selector's colour with the key help.
  void DrawFrame();
  // The grid, its path line and the highlight where the cursor stands.
  void DrawAll();
  // The whole selector drawn again (after a stop, or a change of size).
  void Relist();
  void HighlightCursor();
  void OkKey(bool& done, SelectedPath& result);
  void LogDisk();
  dos::PathText FullPathOf(const EntryName& name) const;

  crtx::Console& console_;
  dos::Drives& drives_;
  SelectorKeys keys_;
  SelectorTable table_;
  Cursor cursor_;
  // Where a listing puts the cursor: on its first file.
  Cursor start_;
  SelectorEntry entry_;
  Highlight highlight_;
  vexal::Text255 answer_;
};

}  // namespace fileselect
