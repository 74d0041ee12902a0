#include "platform/dos/free_space.h"

#include <sys/statvfs.h>

#include "platform/dos/drives.h"

namespace dos {

std::int64_t FreeBytes(const Drives& drives, char letter) {
  const char drive[] = {letter == 0 ? drives.CurrentDrive() : letter, ':', '\0'};
  HostPath host;
  if (!drives.HostPathOf(drive, host, CaseMode::kAllMustExist)) return -1;
  struct statvfs fs;
  if (::statvfs(host.CStr(), &fs) != 0) return -1;
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

}  // namespace dos
