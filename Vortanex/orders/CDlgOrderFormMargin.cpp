// The order form's margin query: the inputs are read on the UI thread, the
// risk request runs on the form's worker while the form is busy, and every
// box is shown on the UI thread once the reply is read.
#include "orders/CDlgOrderFormExp.h"

#include "app/base/ActivityStamp.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderFormIds.h"
#include "orders/OrderMargin.h"
#include "orders/OrderRequestThread.h"
#include "server/RequestServer.h"

#include "ui/ui_thread.h"

#include <cstdlib>

namespace dlg_order_form_margin_detail {
namespace {

// Shows a margin message in one of three ways. An empty message shows nothing. A message with no
// caption gets a plain OK box. Otherwise it gets a box with its own caption and style.
void showMarginMessage(const MarginMessage& m)
{
    if (m.empty())
        return;
    if (m.caption.empty())
        MsgBoxOk(m.text);
    else
        MyMessageBox(m.text, m.caption, m.style);
}

// Strips spaces and tabs from both ends, so " AB1\t" becomes "AB1". A string of blanks alone comes
// back empty.
std::string trimmed(std::string s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

} // namespace
} // namespace dlg_order_form_margin_detail

using namespace orderform;

// Reads every input into a MarginInput and lets PlanMargin decide what happens. Either the plan's
// answer or refusal is shown at once on the UI thread, or request 405 is sent on the form's
// worker. The form is kept busy until one of these paths sets it ready again.
void CDlgOrderFormExp::CalculateMarginRequired()
{
    WriteLog(0, "Entry : CDlgOrderFormExp::CalculateMarginRequired");
    // A press while a request is out, or before the form is initialised, does nothing. This keeps
    // one worker per form at a time.
    if (m_bRequestInProcess || !m_bInitialised)
        return;
    // Every path below sets the form ready again: the refusal or answer path, the exception path,
    // and the posted reply. The one case that does not is a reply arriving after the form has gone
    // or begun closing.
    SetFormReady(false);
    try {
        MarginInput in;
        in.terminalLocked = IsTerminalLocked();
        in.clientCode = dlg_order_form_margin_detail::trimmed(text(kAccount));
        // An exchange list with no choice gives an empty exchange text rather than whatever the
        // box happens to show.
        in.exchangeText = comboIndex(kExchange) >= 0 ? text(kExchange) : std::string();
        // Not a whole number counts as no quantity, which the plan refuses.
        in.quantity = static_cast<int>(BoxWholeNumber(text(kQuantity)).value_or(0));
        // The refusal quotes the box the trader typed in: the lots of a
        // lot-traded contract, whose quantity box only follows them.
        in.quantityText = BoxNumberText(text(security().inLots() ? kLots : kQuantity));
        // The price is passed as the box's text, so PlanMargin does its own reading and refusing
        // of it.
        in.priceText = BoxNumberText(text(kPrice));
        in.sideIndex = comboIndex(kAction);
        in.security = security();
        if (const ClientInfo* client = ActiveClientEntry())
            in.clientId = ClientIdOf(*client);
        in.userId = FixedTextView(pv_user_info.user_id);

        // The plan carries the refusal or answer to show, the box to focus, whether to close the
        // form, and the server request to send when it asks.
        const MarginPlan plan = PlanMargin(in);
        // Shown at once, with no server query: a refusal, or a plan that needs no query (no ask).
        // The refusal takes precedence over the plan's own answer.
        if (!plan.refusal.empty() || !plan.ask) {
            SetFormReady(true);
            dlg_order_form_margin_detail::showMarginMessage(plan.refusal.empty() ? plan.answer : plan.refusal);
            // Some refusals close the form. OnCancel then runs with the form already set ready.
            if (plan.cancelForm) {
                OnCancel();
                return;
            }
            switch (plan.focus) {
            case MarginFocus::Client: focus(kAccount, false); break;
            case MarginFocus::Exchange: focus(kExchange, false); break;
            case MarginFocus::Quantity: focus(kQuantity, false); break;
            case MarginFocus::Price: focus(kPrice, true); break;
            case MarginFocus::None: break;
            }
            WriteLog(0, "Exit : CDlgOrderFormExp::CalculateMarginRequired");
            return;
        }
        // Any thread of an earlier request ends before startWorker takes m_worker for this one.
        WaitForRequest();
        // The QPointer turns null if the form is deleted. The posted code checks it before
        // touching the form.
        QPointer<CDlgOrderFormExp> self(this);
        // The encryption setting is read now, on the UI thread, and copied into the worker.
        const int encrypt = pv_user_info.encrypt;
        // The flight is shared by the worker and the posted code. Its cancel flag is handed to
        // RequestServer, and its closing flag keeps the reply silent when the form is being
        // closed.
        auto flight = std::make_shared<OrderFlight>();
        startWorker(flight, {}, [self, in, plan, encrypt, flight] {
            MarginMessage message;
            try {
                std::string reply;
                long length = 0;
                // Runs on the worker thread. Status 200 means the reply is read, 407 is a proxy
                // authentication failure, and any other status is shown as the internet error text
                // for it.
                const int status = RequestServer(encrypt, 405, plan.request, reply, length, &flight->cancel);
                if (status == 200) {
                    // A reply whose length is below 1 is read as an empty view, whatever the
                    // buffer holds.
                    const MarginOutcome o = ReadMarginReply(in, plan, length < 1 ? std::string_view() : reply);
                    if (!o.logLine.empty())
                        WriteLog(0, o.logLine);
                    message = o.message;
                } else if (status == 407) {
                    message.text = "Proxy Authentication Failed";
                } else {
                    message.text =
                        InternetErrorText(status);
                }
            } catch (...) {
                WriteLog(0, "exception in getting margin required");
            }
            // The message is copied into the posted code, which runs on the UI thread after the
            // worker has finished with it.
            ui::UiThread::post([self, message, flight] {
                // When the form is gone or closing, no box is shown and the ready state is left
                // alone.
                if (!self || flight->closing.load())
                    return;
                dlg_order_form_margin_detail::showMarginMessage(message);
                if (self)
                    self->SetFormReady(true);
                WriteLog(0, "Exit : CDlgOrderFormExp::CalculateMarginRequired");
            });
        });
    } catch (...) {
        // A failure while reading inputs or starting the worker frees the form again, so it is not
        // left busy.
        WriteLog(0, "exception in getting margin required");
        SetFormReady(true);
    }
}
