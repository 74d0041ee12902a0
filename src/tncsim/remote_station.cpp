#include "tncsim/remote_station.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/control_codes.h"

namespace tncsim {

namespace {

using vexal::kCr;
using vexal::kLf;
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kSiSecond = 0x01;
constexpr std::size_t kRoomForAnswer = 4096;

constexpr std::string_view kGreeting = " here, a simulated station. Type HELP for the commands.";
constexpr std::array<std::string_view, 6> kHelp{
    "HELP        this list",
    "LIST        the files here",
    "GET name    I send you the file by YAPP: start your YAPP download",
    "            (any file you send me by YAPP is kept here)",
    "BYE         end the link",
    "Anything else is echoed back.",
};
constexpr std::string_view kYouSaid = "You said: ";
constexpr std::string_view kBye = "73, bye.";
constexpr std::string_view kSending = "Sending ";
constexpr std::string_view kStartDownload = " by YAPP. Start your download now.";
constexpr std::string_view kNoFiles = "No files.";
// What a mailbox program tells its user before it receives a file: while a
// file is on offer, the go-ahead for it rather than a chat line.
constexpr std::string_view kMailboxAsksForYapp = "Please YAPP protocol start.";

std::string UpperWord(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

}  // namespace

RemoteStation::RemoteStation(const StationOptions& options, RadioLink& link, tnc::EventLog& log)
    : options_(options), link_(link), log_(log), yapp_(options_.dir, options_.yapp, log, out_) {}

void RemoteStation::Say(std::string_view text) {
  for (char c : text) out_.Push(static_cast<std::uint8_t>(c));
}

void RemoteStation::SayLine(std::string_view text) {
  Say(text);
  out_.Push(kCr);
}

bool RemoteStation::FromLink(const Frame& frame, tnc::Micros now) {
  if (out_.Room() < kRoomForAnswer) return false;
  switch (frame.kind) {
    case FrameKind::kConnect: {
      const std::string called(reinterpret_cast<const char*>(frame.data.data()), frame.length);
      if (!options_.answerConnect || UpperWord(called) != UpperWord(options_.call)) {
        return true;  // not for us: no answer at all
      }
      // A connect on a link we think is up starts it afresh, as a new link.
      if (connected_) yapp_.Abandon();
      connected_ = true;
      out_.Clear();
      disconnectAfterOutput_ = false;
      line_.Clear();
      sawEnq_ = false;
      link_.down.Send(FrameKind::kConnectAck, nullptr, 0, now);
      SayLine(options_.call + std::string(kGreeting));
      return true;
    }
    case FrameKind::kDisconnect:
      if (connected_) {
        connected_ = false;
        yapp_.Abandon();
        out_.Clear();
        log_.Write("station-disconnected");
      }
      return true;
    case FrameKind::kConnectAck:
      return true;
    case FrameKind::kData:
      break;
  }
  if (!connected_) return true;
  for (std::size_t i = 0; i < frame.length; ++i) {
    const std::uint8_t b = frame.data[i];
    if (!yapp_.Active()) {
      ChatByte(b, now);
      continue;
    }
    yapp_.FromLink(b, now);
    // While a file is on offer, a typed line means the user chats on instead.
    if (!yapp_.Offering()) {
      line_.Clear();
    } else if (b == kCr && line_.View() == kMailboxAsksForYapp) {
      line_.Clear();
    } else if (b == kCr && !line_.Empty()) {
      yapp_.Abandon("not taken");
      ChatLine(now);
    } else if (b >= 0x20 && b < 0x7F) {
      line_.Append(b);
    }
  }
  return true;
}

void RemoteStation::ChatByte(std::uint8_t b, tnc::Micros now) {
  // An SI starts a file coming to us, wherever it stands.
  if (sawEnq_) {
    sawEnq_ = false;
    if (b == kSiSecond) {
      line_.Clear();
      yapp_.StartReceive(now);
      return;
    }
    line_.Append(kEnq);
  }
  if (b == kEnq) {
    sawEnq_ = true;
    return;
  }
  if (b == kLf) return;
  if (b == kCr) {
    ChatLine(now);
    return;
  }
  line_.Append(b);
}

void RemoteStation::ChatLine(tnc::Micros now) {
  std::string text(line_.View());
  line_.Clear();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return;
  text.erase(0, start);
  const std::size_t blank = text.find(' ');
  const std::string word = UpperWord(text.substr(0, blank));
  std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);
  rest.erase(0, std::min(rest.size(), rest.find_first_not_of(' ')));
  log_.Write("station-line", text);

  if (word == "HELP" || word == "?") {
    for (std::string_view h : kHelp) SayLine(h);
  } else if (word == "LIST") {
    std::vector<std::string> names;
    if (DIR* d = opendir(options_.dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat st{};
        if (name.empty() || name[0] == '.') continue;
        if (stat((options_.dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name + "  " + std::to_string(st.st_size));
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) SayLine(kNoFiles);
    for (const std::string& n : names) SayLine(n);
  } else if (word == "GET" && !rest.empty()) {
    std::string why;
    if (yapp_.StartSend(rest, now, why)) {
      SayLine(std::string(kSending) + rest + std::string(kStartDownload));
    } else {
      SayLine(why);
    }
  } else if (word == "BYE" || word == "QUIT") {
    SayLine(kBye);
    disconnectAfterOutput_ = true;
  } else {
    SayLine(std::string(kYouSaid) + text);
  }
}

// A dropped link says no goodbye: what was queued is lost.
void RemoteStation::Drop(tnc::Micros now) {
  connected_ = false;
  disconnectAfterOutput_ = false;
  yapp_.Abandon();
  out_.Clear();
  link_.down.Send(FrameKind::kDisconnect, nullptr, 0, now);
  log_.Write("station-drop");
}

void RemoteStation::Step(tnc::Micros now, std::uint32_t pacLen) {
  if (!connected_) return;
  yapp_.Step(now);
  if (yapp_.TakeDropRequest()) {
    Drop(now);
    return;
  }
  std::array<std::uint8_t, kMaxFrameBytes> packet;
  const std::size_t size = std::clamp<std::size_t>(pacLen, 1, kMaxFrameBytes);
  while (!out_.Empty() && link_.down.DataRoom()) {
    const std::size_t n = out_.Read(packet.data(), size);
    link_.down.Send(FrameKind::kData, packet.data(), n, now);
  }
  if (disconnectAfterOutput_ && out_.Empty() && link_.down.FreeFrames() > 0) {
    connected_ = false;
    disconnectAfterOutput_ = false;
    link_.down.Send(FrameKind::kDisconnect, nullptr, 0, now);
    log_.Write("station-bye");
  }
}

}  // namespace tncsim
