// The file a download receives into, which is never the file it replaces.
// The data goes into a new file beside the target, made for this download
// alone, and that file takes the target's place only when the download is
// complete; on every other end the target stays as it was and the new file
// goes away. With resume on, the data goes instead from its first byte into
// a hidden partial file beside the target (never the target itself), each
// write handed to the system at once and the whole on the disk every
// kSyncBytes, so a download ended by anything (a SIGKILL, a power cut)
// leaves what came for the next download of the same name to go on from.
// Receiving files left in the directory by a process that is gone are
// removed when the next download there begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos/files.h"
#include "platform/dos/paths.h"

namespace yapp {

// The partial file of "dir/name" is "dir/.name.part".
inline constexpr std::string_view kPartialPrefix = ".";
inline constexpr std::string_view kPartialSuffix = ".part";
// The receiving file's name beside the target: this and a unique tail.
inline constexpr std::string_view kReceivingPrefix = ".yapp-";
// Bytes a partial file takes between two syncs to the disk: what a power cut
// can cost a resumed download, against a stall of the transfer per sync.
inline constexpr long kSyncBytes = 32 * 1024;

class ReceiveFile {
 public:
  ReceiveFile() = default;
  ReceiveFile(const ReceiveFile&) = delete;
  ReceiveFile& operator=(const ReceiveFile&) = delete;
  ~ReceiveFile() { Abandon(); }

  // Makes the new file beside target; false (nothing made) when it cannot.
  bool Begin(std::string_view target, bool resumable);
  bool Active() const { return active_; }

  // For a download announced with size bytes: the bytes a partial file of
  // an earlier download already holds, which the data goes on from (the
  // partial becomes the file received into). 0 when there is none to use;
  // one larger than size belongs to some other file and is started afresh.
  // Without this call the first Write starts the partial afresh.
  long ResumeFrom(long size);

  bool Write(const std::uint8_t* data, std::size_t n);
  // Bytes the file holds, resumed ones included.
  long Received() const { return received_; }

  // The download is complete: the file, on the disk, takes the target's
  // place (with the target's permissions when there was one), its time of
  // change set to modified unless that is negative. False when it could not
  // (everything then as Abandon leaves it).
  bool Commit(long long modified);
  // The download did not complete: the target is left alone. With resume
  // on, what came is kept in the partial file (an empty one goes);
  // otherwise nothing is left.
  void Abandon();

  dos::PathText PartialName() const { return PartialNameOf(target_.View()); }
  static dos::PathText PartialNameOf(std::string_view target);

 private:
  bool BeginPartial();
  // Before the first byte or the end of a download that asked for no
  // resume: what the partial held goes. False when it could not.
  bool PartialTaken();
  bool StartPartialAfresh();

  dos::ByteFile file_;
  dos::PathText target_;
  dos::PathText receiving_;  // the name the data is written under
  bool active_ = false;
  bool resumable_ = false;
  bool intoPartial_ = false;     // receiving_ is the partial file
  bool partialChecked_ = false;  // what the partial held is taken or gone
  long received_ = 0;
  long unsynced_ = 0;  // bytes written to the partial since its last sync
  unsigned attempts_ = 0;  // names tried, for the next unique one
};

}  // namespace yapp
