#pragma once
// What a box says about an exchange that failed. The number alone does not
// tell a refused certificate from a broken secure channel, nor why the
// certificate was refused; the request function keeps the reason of the last
// such failure, and the text of every box of a failed exchange carries it.
#include <string>

// "Internet Connectivity Error [%d]. Pls contact System Administrator"; for a
// refused certificate or a failed secure channel, the reason on a line below.
std::string InternetErrorText(int status);
// The same text for the log: one line, the reason after " - ".
std::string InternetErrorLogLine(int status);

// Keeps the readable reason of a failed exchange for InternetErrorText (only
// the secure-channel numbers keep one). Any thread.
void RecordInternetError(int status, const std::string& reason);
