#include "yapp/receive_file.h"

#include <time.h>
#include <unistd.h>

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
  received_ = 0;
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

long ReceiveFile::ResumeFrom(long size) {
  if (!active_ || !resumable_ || intoPartial_ || received_ != 0) return 0;
  const dos::PathText partial = PartialName();
  if (partial.Empty() || !dos::IsPlainFile(partial.View())) return 0;
  const std::int64_t have = dos::FileSize(partial.View());
  if (have <= 0 || have > size) {
    dos::Erase(partial.View());
    return 0;
  }
  // The empty new file gives way to the partial, written from here on; a
  // partial that cannot be taken leaves the download as it was.
  file_.Close();
  if (!file_.OpenAppend(partial.View())) {
    file_.OpenAppend(receiving_.View());
    return 0;
  }
  dos::Erase(receiving_.View());
  receiving_ = partial;
  intoPartial_ = true;
  received_ = static_cast<long>(have);  // no more than size
  return have;
}

bool ReceiveFile::Write(const std::uint8_t* data, std::size_t n) {
  if (!active_ || !file_.Write(data, n)) return false;
  received_ += static_cast<long>(n);
  return true;
}

bool ReceiveFile::Commit(long long modified) {
  if (!active_) return false;
  const bool written = file_.Sync() && file_.Close();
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
  const bool written = file_.Close();
  if (intoPartial_) return;  // the partial keeps what it has
  if (resumable_ && written && received_ > 0) {
    const dos::PathText partial = PartialName();
    if (!partial.Empty() && dos::Rename(receiving_.View(), partial.View())) return;
  }
  dos::Erase(receiving_.View());
}

}  // namespace yapp
