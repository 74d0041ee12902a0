// The station alone on a modem program's AGW port (tncsim --agw): one poll()
// loop around AgwStation; the connection to the program is made again a
// second after it is lost or refused. Runs until a signal ends the program.
#pragma once

#include "tnc/event_log.h"
#include "tncsim/sim_options.h"

namespace tncsim {

// 2 when the call is not a station call.
int RunAgwStation(const SimOptions& options, tnc::EventLog& log);

}  // namespace tncsim
