#pragma once
// The broker's universe as the terminal's security master, kept apart from
// the Qt sources of the fixture.
#include <functional>
#include <string>
#include <vector>

namespace tb {
class Universe;
struct Security;
} // namespace tb

namespace ordertest {
// fileKeys: each security's display key is its security text as the master
// file gives it, '|' shown as '~'; else a short "SYMBOL INST EXCH".
void PublishBrokerMaster(const tb::Universe& universe, bool fileKeys = false);
// The same master without the securities `drop` answers true for, as a
// reload of the master that lost or moved rows publishes it.
void PublishBrokerMasterWithout(const tb::Universe& universe, const std::function<bool(const tb::Security&)>& drop,
                                bool fileKeys = false);
// The master with further securities the broker's universe does not have
// (the broker takes orders and positions of any token).
void PublishBrokerMasterWith(const tb::Universe& universe, const std::vector<tb::Security>& more);
void UnpublishMaster();
int FindSecurity(const std::string& exchange, const std::string& inst);
void SetQuote(int index, double bidPaise, double askPaise);
} // namespace ordertest
