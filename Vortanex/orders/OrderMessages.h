#pragma once
// The message bar as order entry and the order store reach it: one line on a
// list (1 Trading, 3 General) with a side mark ('+', '-' or ' '). Any thread.
// The frame installs its own sink when it is up; tests install a recorder.
#include <functional>
#include <string>
#include <vector>

using OrderMessageSink = std::function<void(int kind, char side, const std::string& text)>;

// An empty sink drops the lines (after logging them).
void SetOrderMessageSink(OrderMessageSink sink);
void OrderUserMessage(int kind, char side, const std::string& text);

// A request that acted and whose outcome the trader will not see (its form
// went before the reply, at the exit): the log and the Trading list name it,
// and it is kept for the exit, which names what is still unknown to a trader
// who chose to leave before the program ends.
void NoteUnknownOutcome(const std::string& text);
// The texts noted since the last call, oldest first.
std::vector<std::string> TakeUnknownOutcomes();
