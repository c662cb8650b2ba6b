#pragma once
// What a box says about an exchange that failed. The number alone does not
// tell a refused certificate from a broken secure channel, nor why the
// certificate was refused: the reason travels with the failed exchange
// (ServerReply::reason). A text built without it, on the thread that made
// the exchange, takes that thread's last one; elsewhere the program's last.
#include <string>

// "Internet Connectivity Error [%d]. Pls contact System Administrator"; for a
// refused certificate or a failed secure channel, the reason on a line below.
std::string InternetErrorText(int status);
// The same with the exchange's own reason (empty: as above).
std::string InternetErrorText(int status, const std::string& reason);
// The same text for the log: one line, the reason after " - ".
std::string InternetErrorLogLine(int status);

// Keeps the readable reason of a failed exchange for InternetErrorText (only
// the secure-channel numbers keep one). Any thread.
void RecordInternetError(int status, const std::string& reason);
// The reason this thread last recorded for this status; empty when none.
std::string ThisThreadsInternetError(int status);
// A new exchange on this thread: the reason of the one before is not its.
void ForgetThisThreadsInternetError();
