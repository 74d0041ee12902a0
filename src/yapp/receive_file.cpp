#include "yapp/receive_file.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace yapp {

namespace {

// Names are unique by their pid, time and a count; the exclusive creation
// is what makes them safe, so a name taken meanwhile just costs a retry.
constexpr int kNameTries = 64;
constexpr std::size_t kTailLength = 24;

vexal::Text<kTailLength> UniqueTail(unsigned attempt) {
  struct timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char buffer[kTailLength + 1];
  std::snprintf(buffer, sizeof buffer, "%x-%lx-%x", static_cast<unsigned>(::getpid()),
                static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(now.tv_sec),
                attempt);
  return vexal::Text<kTailLength>(std::string_view(buffer));
}

// directory + name, false when it would not fit.
bool NameBeside(std::string_view target, std::string_view prefix, std::string_view name,
                std::string_view suffix, dos::PathText& out) {
  const std::string_view directory = dos::SplitPath(target).Directory;
  if (directory.size() + prefix.size() + name.size() + suffix.size() > dos::PathText::kCapacity) {
    return false;
  }
  out.Assign(directory);
  out.Append(prefix);
  out.Append(name);
  out.Append(suffix);
  return true;
}

// The process a receiving file's name was made by (its tail starts with the
// pid in hex), 0 when the name is not one of ours.
pid_t MakerOf(std::string_view name) {
  if (!name.starts_with(kReceivingPrefix)) return 0;
  name.remove_prefix(kReceivingPrefix.size());
  unsigned long pid = 0;
  std::size_t digits = 0;
  for (; digits < name.size() && name[digits] != '-'; ++digits) {
    const char c = name[digits];
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0 || digits >= 8) return 0;
    pid = pid * 16 + static_cast<unsigned long>(value);
  }
  if (digits == 0 || digits == name.size()) return 0;
  return static_cast<pid_t>(pid);
}

// A download killed outright (SIGKILL, the machine cut off) leaves its
// receiving file; no one else will remove it. One whose process still runs
// (or whose pid was taken since: the conservative side) is left alone.
void RemoveLeftovers(std::string_view target) {
  const std::string_view directory = dos::SplitPath(target).Directory;
  char where[dos::PathText::kCapacity + 2];
  const std::string_view open = directory.empty() ? std::string_view(".") : directory;
  open.copy(where, open.size());
  where[open.size()] = '\0';
  DIR* listing = ::opendir(where);
  if (listing == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    const pid_t maker = MakerOf(name);
    if (maker <= 0 || maker == self) continue;
    if (::kill(maker, 0) == 0 || errno != ESRCH) continue;
    dos::PathText path;
    if (directory.size() + name.size() > dos::PathText::kCapacity) continue;
    path.Assign(directory);
    path.Append(name);
    dos::Erase(path.View());
  }
  ::closedir(listing);
}

}  // namespace

dos::PathText ReceiveFile::PartialNameOf(std::string_view target) {
  dos::PathText name;
  if (!NameBeside(target, kPartialPrefix, dos::SplitPath(target).Name, kPartialSuffix, name)) {
    name.Clear();
  }
  return name;
}

bool ReceiveFile::Begin(std::string_view target, bool resumable) {
  Abandon();
  if (target.empty() || dos::SplitPath(target).Name.empty()) return false;
  target_.Assign(target);
  resumable_ = resumable;
  intoPartial_ = false;
  partialChecked_ = false;
  received_ = 0;
  unsynced_ = 0;
  RemoveLeftovers(target);
  if (resumable) return BeginPartial();
  for (int i = 0; i < kNameTries; ++i) {
    if (!NameBeside(target, kReceivingPrefix, UniqueTail(++attempts_).View(), "", receiving_)) {
      return false;
    }
    if (file_.CreateNew(receiving_.View())) {
      active_ = true;
      return true;
    }
    if (!dos::Exists(receiving_.View())) return false;  // not a name clash
  }
  return false;
}

bool ReceiveFile::BeginPartial() {
  receiving_ = PartialName();
  if (receiving_.Empty()) return false;
  // One that cannot be added to (a link, a second name, another user's) is
  // not written through: a new one takes its name.
  if (!file_.OpenAppend(receiving_.View())) {
    if (dos::Exists(receiving_.View())) dos::Erase(receiving_.View());
    if (!file_.CreateNew(receiving_.View())) return false;
  }
  // Another terminal receiving the same name here: its partial is not ours
  // to write into.
  if (!file_.TryLock()) {
    file_.Close();
    return false;
  }
  intoPartial_ = true;
  active_ = true;
  return true;
}

bool ReceiveFile::PartialTaken() {
  if (!intoPartial_ || partialChecked_) return true;
  // No resume was asked for: what an earlier try left is not this data.
  partialChecked_ = true;
  return dos::FileSize(receiving_.View()) == 0 || StartPartialAfresh();
}

bool ReceiveFile::StartPartialAfresh() {
  file_.Close();
  dos::Erase(receiving_.View());
  return file_.CreateNew(receiving_.View()) && file_.TryLock();
}

long ReceiveFile::ResumeFrom(long size) {
  if (!active_ || !intoPartial_ || partialChecked_) return 0;
  partialChecked_ = true;
  const std::int64_t have = dos::FileSize(receiving_.View());
  if (have <= 0) return 0;
  if (have > size) {
    StartPartialAfresh();  // a failure shows at the first write
    return 0;
  }
  received_ = static_cast<long>(have);  // no more than size
  return received_;
}

bool ReceiveFile::Write(const std::uint8_t* data, std::size_t n) {
  if (!active_ || !PartialTaken()) return false;
  if (!file_.Write(data, n)) return false;
  received_ += static_cast<long>(n);
  if (!intoPartial_) return true;
  // Handed to the system as it comes, so a killed program loses none of it;
  // on the disk every so often, so a power cut loses little.
  if (!file_.Flush()) return false;
  unsynced_ += static_cast<long>(n);
  if (unsynced_ < kSyncBytes) return true;
  unsynced_ = 0;
  return file_.Sync();
}

bool ReceiveFile::Commit(long long modified) {
  if (!active_) return false;
  const bool written = PartialTaken() && file_.Sync() && file_.Close();
  if (written && dos::Exists(target_.View())) dos::CopyPermissions(target_.View(), receiving_.View());
  if (written && modified >= 0) dos::SetModifiedTime(receiving_.View(), modified);
  if (!written || !dos::Rename(receiving_.View(), target_.View())) {
    Abandon();
    return false;
  }
  active_ = false;
  return true;
}

void ReceiveFile::Abandon() {
  if (!active_) return;
  active_ = false;
  file_.Close();
  if (intoPartial_) {
    // The partial keeps what it has; an empty one is of no use.
    if (dos::FileSize(receiving_.View()) == 0) dos::Erase(receiving_.View());
    return;
  }
  dos::Erase(receiving_.View());
}

}  // namespace yapp
