// The scrip details reply ("WD=112"): a '^' record of status, then records of
// '|' fields placed into the dialog's four-column list. The first byte picks
// the kind of security (commodity, currency or other).
// Properties: the layout keeps its rows and labels (a currency's spot price
// aside); a refused reply (status not 0) or an empty one fills no value; no
// value carries a separator.
#include "../FuzzTarget.h"

#include "market/ScripDetailsData.h"

namespace scrip_details {

FUZZ_TARGET(scrip_details)
{
    if (size < 1)
        return;
    ScripDetailsKind kind;
    kind.commodity = data[0] % 3 == 0;
    kind.currency = data[0] % 3 == 1;
    const std::string_view reply = fuzz::text(data + 1, size - 1);
    const ScripDetailsRows layout = ScripDetailsLayout(kind);
    ScripDetailsRows rows = layout;
    const ScripDetailsResult result = ApplyScripDetailsReply(reply, kind, rows);
    FUZZ_CHECK(rows.size() == layout.size());
    bool anyValue = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        // A currency's reply names its spot price in the row of open interest.
        const bool spot = kind.currency && r == 10 && rows[r][2] == "Spot Price";
        FUZZ_CHECK(rows[r][0] == layout[r][0] && (rows[r][2] == layout[r][2] || spot));
        for (const size_t c : {size_t{1}, size_t{3}}) {
            const std::string& value = rows[r][c];
            anyValue = anyValue || !value.empty();
            FUZZ_CHECK(value.find_first_of("|^") == std::string::npos);
        }
    }
    if (result.empty || result.status != 0)
        FUZZ_CHECK(!anyValue);
    if (result.status != 0)
        FUZZ_CHECK(result.message.size() <= reply.size());
}

} // namespace scrip_details
