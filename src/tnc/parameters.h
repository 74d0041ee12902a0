// The TNC's parameters and the one table that describes them: each entry
// gives the command's name (its capitals are the shortest accepted form), the
// kind of value, the field it sets and its range. Parsing a command, its
// answer ("ECHO was ON") and DISPLAY all read the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "tnc/radio_side.h"

namespace tnc {

struct TncParams {
  CallText myCall{kNoCall};
  bool autoLf = true;       // a LF after every CR sent to the host outside transparent and KISS mode
  bool cpActime = false;    // converse packets cut by PACTIME too
  bool echo = true;
  bool kiss = false;        // KISS mode from the next RESTART
  bool monitor = false;     // heard frames shown in command and converse mode
  bool mCon = false;        // ... the connection's own frames too
  std::uint32_t cmdTimeSeconds = 1;  // transparent-mode escape guard; 0: no escape
  bool pacTimeEvery = false;         // EVERY (since the first byte) or AFTER (since the last)
  std::uint32_t pacTimeTicks = 2;    // in 100 ms
  // MAXFRAME, FRACK, RETRY, RESPTIME, CHECK, PACLEN, HBAUD, AX25V22, TXDELAY,
  // PERSIST and SLOTTIME, in the link's units; the radio side is given them
  // as they stand.
  ax25::LinkParams link = kTncLinkDefaults;
  CallText unprotoTo{"CQ"};
  DigipeaterPath unprotoPath;
};

enum class ParamKind : std::uint8_t {
  kOnOff,    // flag
  kNumber,   // number, minimum..maximum
  kPacLen,   // number 0..255, 0 standing for 256
  kPacTime,  // [EVERY|AFTER] n
  kMyCall,   // a call with SSID
  kUnproto,  // a call and a digipeater path
};

// A number or flag as its command shows and takes it (a flag as 0 or 1),
// converted to and from the field's own units.
struct ParamAccess {
  std::uint32_t (*get)(const TncParams&) = nullptr;
  void (*set)(TncParams&, std::uint32_t) = nullptr;
};

struct ParamDescriptor {
  std::string_view name;
  ParamKind kind;
  ParamAccess value;  // none for MYCALL and UNPROTO
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
  bool link = false;  // the radio side is told of a change
};

using ParamName = vexal::Text<16>;
using ParamValue = vexal::Text<96>;

// The table in DISPLAY's order.
const std::array<ParamDescriptor, 21>& Parameters();

// The parameter a typed word names (in capitals), or nullptr.
const ParamDescriptor* FindParameter(std::string_view word);
// The name in capitals ("CMDTIME"), for answers and the log.
ParamName CanonicalName(const ParamDescriptor& p);
// The value as shown ("ON", "0" for a PACLEN of 256, "AFTER 2", "CQ VIA RELAY").
ParamValue ValueText(const ParamDescriptor& p, const TncParams& params);
// Sets the value from the rest of the command line (in capitals). False, and
// nothing changed, when the text is not a value of the parameter.
bool SetValue(const ParamDescriptor& p, std::string_view text, TncParams& params);

// Does word (in capitals) name the command written as name, whose capitals
// are its shortest form?
bool NameMatches(std::string_view name, std::string_view word);

}  // namespace tnc
