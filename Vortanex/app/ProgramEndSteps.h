#pragma once
// The steps of the program's end that the start-up's wiring hands on (the
// lock's services) and the exit sequence takes (app/ProgramEnd.cpp). UI
// thread.
#include <atomic>
#include <string>
#include <vector>

class CVortanexApp;

namespace program_end_steps {

// What the program's end leaves without a reply (a list's change, a pledge,
// a password change, an acceptance; a conversion names itself): named once,
// in the log, on the Trading list and in the exit's box.
void nameExchangesLeftUnknown();
// A forced end ends every wait: what it cuts short is named first, as of
// unknown state, then every exchange off the UI thread (but the end's own
// logout) and the start-up's step end at once.
void endEveryWait();
// What was sent before the exit and is still out, named; empty when
// nothing is. The end's own logout is not of it.
std::string whatIsStillOut();
// What an end left without a reply, in one box the trader acknowledges.
void tellUnknownOutcomes(const std::vector<std::string>& unknown);

} // namespace program_end_steps
