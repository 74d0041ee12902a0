#include "fileselect/file_select.h"

#include "platform/dos/dir_search.h"
#include "platform/dos/files.h"

namespace fileselect {

namespace {

// A pattern that holds this already names the listing itself, with either
// separator.
constexpr std::string_view kAllFilesDos = "\\*.*";
constexpr std::string_view kAllFilesHost = "/*.*";
constexpr std::string_view kHere = ".";
constexpr char kDriveColon = ':';

// "dir/" becomes "dir", but a root keeps its separator ("/", "H:/"), since
// without it "H:" would name the drive's current directory.
std::string_view WithoutTrailingSeparator(std::string_view directory) {
  if (directory.empty() || !dos::IsSeparator(directory.back())) return directory;
  const std::string_view shorter = directory.substr(0, directory.size() - 1);
  if (shorter.empty() || shorter.back() == kDriveColon) return directory;
  return shorter;
}

}  // namespace

FileSelector::FileSelector(crtx::Console& console, dos::Drives& drives)
    : console_(console), drives_(drives), keys_(SelectorKeysFrom(config::TerminalSettings{})) {
  table_.BlankFrom(1);
}

bool FileSelector::CanOpen(std::string_view spec) {
  // A directory does not open as a file, so a directory is listed.
  dos::TextFile probe;
  if (!probe.OpenRead(spec)) return false;
  probe.Close();
  return true;
}

SelectedPath FileSelector::FileSelect(std::string_view spec) {
  if (CanOpen(spec.empty() ? kProbeName : spec)) return SelectedPath(spec);

  const dos::PathText savedDir = drives_.CurrentDir();
  dos::PathText listPattern;
  EnterPattern(spec, savedDir, listPattern);

  DrawFrame();
  ReadDirectory(listPattern.View());
  cursor_ = start_;
  fileselect::DrawGrid(console_, table_, FullPathOf(table_.Cell(1).Name).View());

  const crtx::ScreenView view{[this] {
                                DrawFrame();
                                DrawAll();
                              },
                              true};
  const crtx::ViewScope showing(console_, view);
  const SelectedPath result = SelectLoop();
  Restore(savedDir);
  console_.ScreenClear();
  return result;
}

void FileSelector::EnterPattern(std::string_view spec, const dos::PathText& savedDir,
                                dos::PathText& listPattern) {
  dos::PathText pattern(spec);
  if (spec.empty()) pattern = savedDir;
  if (spec.empty() || !(pattern.Contains(kAllFilesDos) || pattern.Contains(kAllFilesHost))) {
    // A directory ending in a separator (a drive's root, or as typed) gets
    // no second one; "H:" becomes "H:/*.*", the drive's root.
    if (pattern.Empty() || !dos::IsSeparator(static_cast<char>(pattern.Last()))) {
      pattern.Append(dos::kSeparator);
    }
    pattern.Append(dos::kAllFiles);
  }
  // The listed directory is made current, whether or not the pattern names
  // a drive, so that chosen names expand against the directory they were
  // listed in.
  const dos::SplitParts parts = dos::SplitPath(pattern.View());
  listPattern.Assign(parts.Name);
  if (parts.Directory.empty()) return;
  if (!drives_.ChangeDir(WithoutTrailingSeparator(parts.Directory))) {
    drives_.ChangeDir(savedDir.View());
    listPattern.Assign(dos::kAllFiles);
  }
}

void FileSelector::Restore(const dos::PathText& savedDir) {
  // A saved directory removed meanwhile: the nearest directory above it.
  dos::PathText dir = savedDir;
  while (!drives_.ChangeDir(dir.View())) {
    const dos::SplitParts parts = dos::SplitPath(WithoutTrailingSeparator(dir.View()));
    if (parts.Directory.empty() || parts.Directory.size() >= dir.Length()) break;
    dir.Assign(parts.Directory);
  }
}

void FileSelector::ReadDirectory(std::string_view pattern) {
  dos::DirSearch search(drives_);
  dos::DirEntry entry;
  int filled = 0;
  // Every entry is read, so the cells hold the first 100 in listing order.
  for (bool found = search.First(pattern, kSearchMask, entry); found; found = search.Next(entry)) {
    entry_.Name = entry.Name;
    entry_.Attr = entry.Attr;
    InsertListed(table_, filled, entry_);
  }
  table_.BlankFrom(filled + 1);
  start_ = CursorAt(FirstFileCell(table_, filled));
}

dos::PathText FileSelector::FullPathOf(const EntryName& name) const {
  dos::PathText full;
  if (!dos::FullPath(drives_, name.View(), full)) full.Assign(name.View());
  return full;
}

void FileSelector::HighlightCursor() {
  fileselect::MoveHighlight(console_, highlight_, table_, cursor_,
                            FullPathOf(table_.Cell(cursor_.I).Name).View());
}

void FileSelector::Restart() {
  cursor_ = start_;
  DrawAll();
}

void FileSelector::DrawAll() {
  highlight_.PrevX = cursor_.X;
  highlight_.PrevY = cursor_.Y;
  highlight_.PrevIndex = cursor_.I;
  fileselect::DrawGrid(console_, table_, FullPathOf(table_.Cell(1).Name).View());
  HighlightCursor();
}

void FileSelector::DrawFrame() {
  console_.ScreenClear();
  console_.ScreenColour(kSelectorColour);
  console_.ScreenReverse(false);
  DrawKeyHelp(console_, keys_);
}

void FileSelector::Relist() {
  ReadDirectory(dos::kAllFiles);
  Restart();
}

SelectedPath FileSelector::SelectLoop() {
  cursor_ = start_;
  // The cell the highlight leaves is the one it goes to, drawn as it is.
  highlight_ = fileselect::Highlight{cursor_.X, cursor_.Y, cursor_.I,
                                     MarkedText(table_.Cell(cursor_.I))};
  HighlightCursor();

  SelectedPath result;
  bool done = false;
  while (!done) {
    const unsigned bindings = BindingsOf(keys_, console_.KeyRead());
    // Every binding the key matches acts, in this order.
    if (bindings & kBindUp) {
      cursor_ = MoveUp(cursor_);
      HighlightCursor();
    }
    if (bindings & kBindDown) {
      cursor_ = MoveDown(cursor_);
      HighlightCursor();
    }
    if (bindings & kBindLeft) {
      cursor_ = MoveLeft(cursor_);
      HighlightCursor();
    }
    if (bindings & kBindRight) {
      cursor_ = MoveRight(cursor_);
      HighlightCursor();
    }
    if (bindings & kBindOk) OkKey(done, result);
    if (bindings & kBindCancel) {
      result.Clear();
      done = true;
    }
    if (bindings & kBindLogDisk) LogDisk();
  }
  return result;
}

void FileSelector::OkKey(bool& done, SelectedPath& result) {
  const SelectorEntry& entry = table_.Cell(cursor_.I);
  if (IsDirectory(entry)) {
    // "." lists the same directory again. A directory removed while it was
    // shown cannot be entered: the bell, and the listing is redone here.
    if (!(entry.Name == kHere) && !drives_.ChangeDir(entry.Name.View())) {
      console_.Put(kBell);
    }
    Relist();
    return;
  }
  // A path longer than a path text holds cannot be handed on intact.
  if (!dos::FullPath(drives_, entry.Name.View(), result)) {
    result.Clear();
    console_.Put(kBell);
    return;
  }
  done = true;
}

void FileSelector::LogDisk() {
  const dos::PathText diskSave = drives_.CurrentDir();
  DrawLogDiskBox(console_);
  console_.ReadLine(answer_);
  vexal::Text<2> drive;
  if (!answer_.Empty()) drive.Append(vexal::Text255::UpperByte(answer_[0]));
  drive.Append(kDriveColon);
  if (!drives_.ChangeDrive(drive.View())) {
    ShowNotDisk(console_);
    drives_.ChangeDir(diskSave.View());
  }
  EraseLogDiskBox(console_);
  Relist();
}

}  // namespace fileselect
