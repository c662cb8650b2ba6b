/*
 * Opens a configured web link in the browser. It finds the link by name and builds the request
 * text from the user, the active client, the link's web id and the typed client. When the session
 * asks for encryption, the text is encrypted and URL-encoded. It is then joined to the configured
 * redirect address and handed to the order form links' browser opener. The result is true only
 * when the browser was asked to open; each failure is logged and returns false, and no exception
 * leaves the function.
 */
#include "orders/WebLinkPages.h"

#include "server/ServerRequests.h"

#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/SessionRecord.h"
#include "orders/ClientOrderStore.h"
#include "frame/OrderFormLinks.h"
#include "orders/OrderFormRules.h"

#include <stdexcept>
#include <string_view>

bool OpenWebLinkPage(const std::string& linkName, const std::string& typedClient)
{
    try {
        const WebLinkRecord* link = nullptr;
        // The loop does not stop at the first match, so when two links share a name the last one
        // wins.
        for (const WebLinkRecord& l : g_WebLinkTable.links)
            if (std::string_view(FixedTextView(l.Name)) == linkName)
                link = &l;
        if (!link) {
            WriteLog(0, "weblink id not found");
            return false;
        }
        std::string clientId;
        // Without an active client the client id stays empty, but the request is still built.
        if (const ClientInfo* client = ActiveClientEntry())
            clientId = ClientIdOf(*client);
        const std::string request
            = EstimatedChargesText(std::string(FixedTextView(pv_user_info.user_id)), clientId, link->WebId, typedClient);
        std::string query = request;
        if (pv_user_info.encrypt) {
            std::string encoded;
            if (!EncryptRequest(request, encoded)) {
                WriteLog(0, linkName + " not opened: the request could not be encoded");
                return false;
            }
            // Only the encrypted text is URL-encoded; a plain request goes into the address
            // exactly as built.
            query = UrlEncode(encoded, true);
        }
        const std::string address = EstimatedChargesAddress(std::string(FixedTextView(g_Config.Redirect_Url)), query);
        // An empty address means the built text was not accepted as a web address, so nothing
        // opens.
        if (address.empty()) {
            WriteLog(0, linkName + " not opened: not a web address");
            return false;
        }
        CurrentOrderFormLinks().openInBrowser(address);
        return true;
    } catch (const std::exception& e) {
        WriteLog(0, std::string("SException in display weblink : [") + e.what() + "]");
    } catch (...) {
        WriteLog(0, "Exception in display weblink");
    }
    return false;
}
