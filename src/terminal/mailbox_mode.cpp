#include "terminal/mailbox_mode.h"

#include "platform/dos/files.h"
#include "terminal/file_menu.h"
#include "terminal/startup.h"

namespace terminal {

namespace {

constexpr std::size_t kOptionArg = 0;
constexpr std::size_t kPortArg = 1;
constexpr std::size_t kDirectionArg = 2;
constexpr std::size_t kFileArg = 3;
constexpr std::size_t kMailboxArgs = 4;
constexpr long kHighestMailboxPort = 255;

// A port number of digits only, 1 to 255: anything else would quietly
// pick some other port.
bool ReadPort(std::string_view arg, std::uint8_t& port) {
  if (arg.empty()) return false;
  long n = 0;
  for (char c : arg) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > kHighestMailboxPort) return false;
  }
  if (n == 0) return false;
  port = static_cast<std::uint8_t>(n - 1);
  return true;
}

}  // namespace

MailboxTool::MailboxTool(crtx::Console& console, serial::SerialPort& serial, TncControl& tnc,
                         yapp::YappTransfer& transfer, yapp::ClockWaits& waits,
                         std::uint8_t& activePort)
    : console_(console),
      serial_(serial),
      tnc_(tnc),
      transfer_(transfer),
      waits_(waits),
      activePort_(activePort) {}

int MailboxTool::Run(std::span<const std::string_view> args) {
  // Extra arguments after the four (such as -KELDRA) are left alone.
  std::uint8_t port = 0;
  if (args.size() < kMailboxArgs) {
    console_.WriteLine(kMailboxUsage);
    return kMailboxBadParameters;
  }
  MailboxOption = vexal::Text255(args[kOptionArg]).Upper();
  MailboxDirection = vexal::Text255(args[kDirectionArg]).Upper();
  // As a name typed at the menus: blanks before it are not part of it.
  MailboxFile.Assign(WithoutLeadingBlanks(args[kFileArg]));
  if ((MailboxOption != kOptionMailbox && MailboxOption != kOptionMailboxLog) ||
      !ReadPort(args[kPortArg], port) || MailboxFile.Empty()) {
    console_.WriteLine(kMailboxUsage);
    return kMailboxBadParameters;
  }
  activePort_ = port;
  return MailboxTransfer(port, MailboxDirection.View(), MailboxFile.View());
}

bool MailboxTool::Quiet() const { return MailboxOption == kOptionMailboxLog; }

void MailboxTool::TellRemote(std::uint8_t port, std::string_view line) {
  tnc_.TncSend(port, line);
  serial_.SerialWrite(port, kMailboxCr);
}

int MailboxTool::FileUnusable(std::uint8_t port, std::string_view message) {
  console_.WriteLine(message);
  tnc_.TncLeaveTransparent(port);
  if (!Quiet()) {
    TellRemote(port, message);
    waits_.WaitSeconds(kMailboxStartPause);
  }
  console_.Flush();
  return kMailboxFileUnusable;
}

int MailboxTool::MailboxTransfer(std::uint8_t port, std::string_view direction,
                                 std::string_view name) {
  if (!serial_.SerialOpen(port)) {
    console_.WriteLine(kMailboxNotOpenComport);
    console_.Flush();
    return kMailboxNoService;
  }
  console_.ScreenClear();
  console_.WriteLine(kBanner);
  console_.WriteLine(kBannerCredit);
  console_.LineEnd();

  // No configuration is read here, so StartSendBreak is not "ON": the TNC is
  // reached with Ctrl-C, which every TNC of the usual conventions knows and
  // which passes any line, where a break may not (a network line).
  // Without the TNC's prompt nothing is started: the outcome is that of a
  // failed transfer (no downloaded file).
  bool initReceived = false;
  if (!tnc_.TncEnterTransparent(port, &initReceived)) {
    console_.WriteLine(kTransferNotStarted);
    console_.Flush();
    return kMailboxDone;
  }
  if (direction == kMailboxUpload) {
    dos::ByteFile probe;
    if (!probe.OpenRead(name)) return FileUnusable(port, kMailboxFileNotFound);
    probe.Close();
    console_.WriteLine(kMailboxUpLoadStart);
    if (!Quiet()) TellRemote(port, kMailboxPleaseStart);
    waits_.WaitSeconds(kMailboxStartPause);
    transfer_.YappUpload(port, name);
  } else if (direction == kMailboxDownload) {
    // The test leaves an existing file of that name as it is: the download
    // replaces it only once complete.
    if (!dos::CanCreate(name)) return FileUnusable(port, kMailboxFileOpenError);
    console_.WriteLine(kMailboxDownLoadStart);
    if (!Quiet()) TellRemote(port, kMailboxPleaseStart);
    waits_.WaitSeconds(kMailboxStartPause);
    transfer_.YappDownload(port, name, initReceived);
  }
  tnc_.TncLeaveTransparent(port);
  console_.ScreenClear();
  console_.Flush();
  return kMailboxDone;
}

}  // namespace terminal
