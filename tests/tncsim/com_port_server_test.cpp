// The Com Port Control server against byte strings written from the RFC.
#include "tncsim/com_port_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tncsim/tnc_fixture.h"

namespace tncsim {
namespace {

using tests::Bytes;
using Kind = ComPortItem::Kind;

struct Fed {
  std::vector<ComPortItem> items;
  std::string reply;
};

Fed Feed(ComPortServer& server, const std::string& bytes) {
  Fed f;
  for (char c : bytes) {
    ComPortItem item;
    if (server.Feed(static_cast<std::uint8_t>(c), item, f.reply)) f.items.push_back(item);
  }
  return f;
}

constexpr int kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kDont = 254;

std::string Sub(std::initializer_list<int> body) {
  std::string s = Bytes({kIac, kSb, 44});
  for (int b : body) s += static_cast<char>(b);
  return s + Bytes({kIac, kSe});
}

TEST(ComPortServer, ControlCommandsGiveItemsAndAnswers) {
  struct Case {
    std::string sent;
    std::vector<Kind> items;
    std::string reply;
  };
  const Case cases[] = {
      {Sub({5, 11}), {Kind::kRtsOn}, Sub({105, 11})},
      {Sub({5, 12}), {Kind::kRtsOff}, Sub({105, 12})},
      {Sub({5, 5}) + Sub({5, 6}), {Kind::kBreakOn, Kind::kBreakOff}, Sub({105, 5}) + Sub({105, 6})},
      {Sub({1, 0, 0, 0x25, 0x80}), {Kind::kRate}, Sub({101, 0, 0, 0x25, 0x80})},
      {Sub({1, 0, 0, 0, 0}), {}, Sub({101, 0, 0, 0x25, 0x80})},  // asks for the rate
      {Sub({2, 7}) + Sub({3, 3}) + Sub({4, 1}), {Kind::kFraming, Kind::kFraming, Kind::kFraming},
       Sub({102, 7}) + Sub({103, 3}) + Sub({104, 1})},
      {Sub({2, 0}) + Sub({3, 0}), {}, Sub({102, 8}) + Sub({103, 1})},  // asks: 8N1 as it stands
      {Sub({5, 0}), {}, Sub({105, 1})},  // flow control asked: none
  };
  for (const Case& c : cases) {
    ComPortServer server;
    const Fed f = Feed(server, c.sent);
    ASSERT_EQ(f.items.size(), c.items.size());
    for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(f.items[i].kind, c.items[i]);
    EXPECT_EQ(f.reply, c.reply);
  }
  ComPortServer server;
  EXPECT_EQ(Feed(server, Sub({1, 0, 0, 0x12, 0xC0})).items.at(0).rate, 4800u);
}

TEST(ComPortServer, DataWithIacDoubledBothWays) {
  ComPortServer server;
  const Fed f = Feed(server, Bytes({'a', kIac, kIac, 'b', kIac, 241, 'c'}));  // 241: NOP
  std::string data;
  for (const ComPortItem& i : f.items) data += static_cast<char>(i.byte);
  EXPECT_EQ(data, Bytes({'a', kIac, 'b', 'c'}));
  std::string out;
  const std::string raw = Bytes({1, kIac, 2});
  ComPortServer::Escape(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(), out);
  EXPECT_EQ(out, Bytes({1, kIac, kIac, 2}));
}

TEST(ComPortServer, NegotiationAgreesOnceAndRefusesTheRestOnce) {
  ComPortServer server;
  std::string greeting;
  server.Greeting(greeting);
  EXPECT_NE(greeting.find(Bytes({kIac, kDo, 44})), std::string::npos);
  EXPECT_NE(greeting.find(Bytes({kIac, kWill, 0})), std::string::npos);
  // The client's agreement to what was asked needs no second answer.
  EXPECT_EQ(Feed(server, Bytes({kIac, kWill, 0})).reply, "");
  EXPECT_EQ(Feed(server, Bytes({kIac, kWill, 24})).reply, Bytes({kIac, kDont, 24}));
  EXPECT_EQ(Feed(server, Bytes({kIac, kWill, 24})).reply, "");  // no loop
}

}  // namespace
}  // namespace tncsim
