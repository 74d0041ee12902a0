// A scripted YAPP peer on the fake serial line for the state machine's
// tests: each time this side's bytes end with a trigger packet, the next
// answer queued for that trigger is fed back (an empty answer feeds nothing).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/int14/testing/fake_serial_peer.h"

namespace yapp_test {

class Script {
 public:
  explicit Script(int14::FakeSerialPeer& peer) {
    peer.OnWrite([this](int14::FakeSerialPeer& p, std::uint8_t port, std::uint8_t) {
      const std::string& sent = p.Sent(port);
      for (Rule& rule : rules_) {
        if (rule.answers.empty() || sent.size() < rule.after.size() ||
            sent.compare(sent.size() - rule.after.size(), rule.after.size(), rule.after) != 0) {
          continue;
        }
        Answer answer = std::move(rule.answers.front());
        rule.answers.pop_front();
        if (answer.action) answer.action();
        if (!answer.bytes.empty()) p.FeedAt(p.Now() + answer.delayMs, port, answer.bytes);
        return;
      }
    });
  }

  // Answers to the next times `after` completes, in order.
  Script& On(const std::string& after, std::vector<std::string> answers,
             std::uint64_t delayMs = 0) {
    Rule& rule = RuleFor(after);
    for (std::string& a : answers) rule.answers.push_back({std::move(a), delayMs, {}});
    return *this;
  }
  // Runs action (and feeds nothing) the next time `after` completes.
  Script& Do(const std::string& after, std::function<void()> action) {
    RuleFor(after).answers.push_back({"", 0, std::move(action)});
    return *this;
  }

 private:
  struct Answer {
    std::string bytes;
    std::uint64_t delayMs;
    std::function<void()> action;
  };
  struct Rule {
    std::string after;
    std::deque<Answer> answers;
  };
  Rule& RuleFor(const std::string& after) {
    for (Rule& r : rules_) {
      if (r.after == after) return r;
    }
    rules_.push_back({after, {}});
    return rules_.back();
  }
  std::vector<Rule> rules_;
};

}  // namespace yapp_test
