// Random streams from the other station through the packet reader and the
// state machine, one upload or download per input, on the fake clock, with
// the checksum extension on or off: every transfer ends within the
// time-outs, no file but the named one (and, with the extension, its
// partial file) is ever made, the file sent is left as it was, an older
// file of the downloaded name is replaced only by a download whose end of
// file came, and a partial file holds only what was received.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crtx/console.h"
#include "platform/crtx/exit_routine.h"
#include "platform/crtx/testing/fake_console_device.h"
#include "platform/dos/testing/fake_clock.h"
#include "platform/int14/testing/fake_serial_peer.h"
#include "serial/serial_port.h"
#include "yapp/clock_waits.h"
#include "yapp/yapp_transfer.h"

namespace {

constexpr const char* kUpName = "UP.BIN";
constexpr const char* kDownName = "DOWN.BIN";
constexpr const char* kPartName = ".DOWN.BIN.part";
constexpr const char* kOldContent = "an older file of that name";
constexpr std::size_t kOldPartSize = 300;
constexpr std::size_t kUpSize = 700;
// After the last byte: seven SI 20 s apart, 120 s for CA, the 3 s and 5 s
// pauses, with a second of slack on each wait.
constexpr std::uint64_t kLongestTailMs = (7 * 21 + 121 + 4 + 6) * 1000ULL;
constexpr int kIdleMs = 500;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_yapp_transfer: %s\n", what);
    std::abort();
  }
}

std::string UpContent() {
  std::string s(kUpSize, '\0');
  for (std::size_t i = 0; i < kUpSize; ++i) s[i] = static_cast<char>(i * 7);
  return s;
}

// A fresh working directory for the whole run, emptied per input.
const char* WorkDir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/fuzz-yapp-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    Check(made != nullptr && ::chdir(made) == 0, "no work directory");
    std::atexit([] {
      std::remove(kUpName);
      std::remove(kDownName);
      std::remove(kPartName);
      ::rmdir(WorkDir());
    });
    return std::string(made);
  }();
  return dir.c_str();
}

// False if the work directory holds a name other than named and alsoAllowed.
bool OnlyNamed(const char* named, const char* alsoAllowed = nullptr) {
  DIR* d = ::opendir(WorkDir());
  bool ok = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (std::strcmp(e->d_name, named) != 0 &&
        (alsoAllowed == nullptr || std::strcmp(e->d_name, alsoAllowed) != 0)) {
      ok = false;
    }
  }
  ::closedir(d);
  return ok;
}

void WriteAll(const char* name, const std::string& content) {
  std::FILE* f = std::fopen(name, "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

std::string ReadAll(const char* name) {
  std::string s;
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  WorkDir();
  std::remove(kUpName);
  std::remove(kDownName);
  std::remove(kPartName);

  // data[0]: bit 0 upload, bit 1 an ESC typed at data[1] seconds, bit 2 the
  // checksum extension, bit 3 an older file of the downloaded name, bit 4
  // a partial file of an earlier download.
  const bool upload = (data[0] & 1) != 0;
  const bool esc = (data[0] & 2) != 0;
  const bool yappC = (data[0] & 4) != 0;
  const bool old = (data[0] & 8) != 0;
  const bool oldPart = (data[0] & 16) != 0;
  const std::string content = UpContent();
  if (upload) WriteAll(kUpName, content);
  if (!upload && old) WriteAll(kDownName, kOldContent);
  if (!upload && oldPart) WriteAll(kPartName, content.substr(0, kOldPartSize));

  dos::FakeClock clock;
  crtx::FakeConsoleDevice device(clock);
  crtx::ExitRoutine exits;
  exits.SetTestMode(true);
  crtx::Console console(device, clock, exits);
  int14::FakeSerialPeer peer([&] { return clock.MonotonicMs(); },
                             [&](std::uint64_t ms) { clock.Advance(ms); });
  serial::SerialPort serial(peer);
  yapp::ClockWaits waits(clock);
  yapp::YappTransfer transfer(serial, waits, console, exits, [&peer] { peer.WaitInput(-1, kIdleMs); });
  transfer.SetYappC(yappC);

  peer.Feed(0, data + 2, size - 2);
  if (esc) device.Type("\x1b", data[1] * 1000ULL);

  if (upload) {
    transfer.YappUpload(0, kUpName);
  } else {
    transfer.YappDownload(0, kDownName);
  }

  Check(transfer.State == yapp::YappState::Start, "transfer did not end in Start");
  // Bytes come at once, so the whole run is the tail after the last one
  // (and the ESC's moment).
  const std::uint64_t limit = kLongestTailMs + (esc ? data[1] * 1000ULL : 0);
  Check(clock.MonotonicMs() <= limit, "transfer outlasted its time-outs");

  if (upload) {
    Check(OnlyNamed(kUpName), "a file other than the one sent");
    Check(ReadAll(kUpName) == content, "the file sent was changed");
    return 0;
  }
  Check(OnlyNamed(kDownName, yappC || oldPart ? kPartName : nullptr),
        "a file other than the one named and its partial file");
  const std::string got = ReadAll(kDownName);
  const bool exists = ::access(kDownName, F_OK) == 0;
  if (transfer.DownloadComplete) {
    Check(exists && static_cast<long>(got.size()) == transfer.ByteCount,
          "the download kept is not what was received");
  } else {
    Check(old ? got == kOldContent : !exists, "a failed download touched the older file");
  }
  // Without the extension a partial file is never touched.
  if (!yappC && oldPart) {
    Check(ReadAll(kPartName) == content.substr(0, kOldPartSize), "the partial file was changed");
  }
  return 0;
}
