/*
 * Runs the order entry form: one dialog, built from a control table, is reused for every opening
 * and found through a global pointer. GetInstance resets the controls with ResetData(1), copies
 * the caller's values, then SetInitData and SetMessage fill the form for the requested mode (new,
 * modify, cancel, mark, square-off, holding or placed-again). OnOk gathers the boxes into an
 * OrderFormInput, runs ValidateOrder, and either hands a trailing order to sendTsloOrder or builds
 * a request that Place_Order sends on a worker thread. That thread reports back through callbacks
 * that hold a QPointer to the form, and SetFormReady is the busy switch that OK, Cancel and the
 * keys obey. DestroyInstance and the destructor end a request still in flight, and
 * Install/UninstallOrderEntry register the form as the program's order form service.
 */
#include "orders/CDlgOrderFormExp.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MachineDetails.h"
#include "app/base/MessageBox.h"
#include "frame/OrderFormService.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "frame/CMainFrame.h"
#include "orders/COrderViewEx.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderFormIds.h"
#include "frame/OrderFormLinks.h"
#include "orders/OrderMessages.h"
#include "orders/OrderRequestThread.h"
#include "orders/OrderValidation.h"
#include "orders/PositionRecords.h"

#include "ui/key_filter.h"
#include "ui/modal_host.h"
#include "pf/ui_guard.h"
#include "pf/number_text.h"
#include "ui/ui_thread.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

namespace dlg_order_form_exp_detail {
namespace {

using namespace orderform;
using ui::ControlKind;

// The single form shared by every opening. GetInstance creates it on first use, DestroyInstance
// and the destructor set it back to null, and Instance and RequestInFlight only read it.
CDlgOrderFormExp* g_pDlgOrderFormExp = nullptr;

// Builds the table ui::Form creates its controls from. Each entry gives the control id (-1 for
// labels that are never addressed again), the kind, the first text and the rectangle, and edits
// also carry their rules. The radios carry a trailing value of 1 or 2 that each pair shares.
ui::FormSpec orderFormSpec()
{
    ui::FormSpec spec;
    // The template id comes from the class, so the spec and the dialog class cannot name different
    // templates.
    spec.templateId = CDlgOrderFormExp::kTemplateId;
    spec.name = "CDlgOrderFormExp";
    spec.width = 420;
    // The trailing stop-loss controls sit at y 138 and below, lower than the 150 given here.
    spec.height = 150;
    spec.controls = {
        {-1, ControlKind::Label, "Account", {6, 6, 50, 8}},
        {kAccount, ControlKind::Edit, "", {6, 16, 60, 12}, ui::EditRules{true, 10, {}, false}},
        {-1, ControlKind::Label, "Security", {70, 6, 60, 8}},
        {kSecurity, ControlKind::Edit, "", {70, 16, 120, 12}, ui::EditRules{false, 60, {}, false}},
        {kSearch, ControlKind::Button, "...", {192, 16, 14, 12}},
        {-1, ControlKind::Label, "Exchange", {210, 6, 50, 8}},
        {kExchange, ControlKind::Combo, "", {210, 16, 56, 60}},
        {-1, ControlKind::Label, "Action", {270, 6, 40, 8}},
        {kAction, ControlKind::Combo, "", {270, 16, 44, 40}},
        {-1, ControlKind::Label, "Lot", {6, 34, 30, 8}},
        {kLots, ControlKind::Edit, "", {6, 44, 40, 12}, ui::EditRules{false, 9, {}, false}},
        {-1, ControlKind::Label, "Qty", {50, 34, 30, 8}},
        {kQuantity, ControlKind::Edit, "", {50, 44, 50, 12}, ui::EditRules{false, 9, {}, false}},
        // Two lines high for a commodity's "Price" over "For(1 BBL)"; the
        // text sits on the box's foot, on one line with the other labels'.
        {kPriceLabel, ControlKind::Label, "Price :", {104, 28, 62, 16}},
        {kPrice, ControlKind::Edit, "", {104, 44, 60, 12}, ui::EditRules{false, 15, {}, false}},
        {kTriggerLabel, ControlKind::Label, "Trigger Price", {168, 34, 60, 8}},
        {kTrigger, ControlKind::Edit, "", {168, 44, 60, 12}, ui::EditRules{false, 15, {}, false}},
        {kDisclosedLabel, ControlKind::Label, "Disclose Qty", {232, 34, 60, 8}},
        {kDisclosed, ControlKind::Edit, "", {232, 44, 50, 12}, ui::EditRules{false, 9, {}, false}},
        {-1, ControlKind::Label, "Order Type", {6, 62, 50, 8}},
        {kOrderType, ControlKind::Combo, "", {6, 72, 60, 40}},
        {-1, ControlKind::Label, "Order Mark", {70, 62, 60, 8}},
        {kOrderMark, ControlKind::Combo, "", {70, 72, 90, 80}},
        {kAmo, ControlKind::Check, "AMO", {166, 72, 36, 10}},
        {kSor, ControlKind::Check, "SOR", {206, 72, 36, 10}},
        {kNseRadio, ControlKind::Radio, "NSE", {246, 62, 36, 10}, {}, 1},
        {kBseRadio, ControlKind::Radio, "BSE", {246, 74, 36, 10}, {}, 1},
        {kNsePrice, ControlKind::Label, "", {286, 62, 50, 8}},
        {kBsePrice, ControlKind::Label, "", {286, 74, 50, 8}},
        {kHint, ControlKind::Button, "?", {340, 66, 14, 12}},
        {kMargin, ControlKind::Button, "M", {300, 96, 20, 14}},
        {kTrailing, ControlKind::Check, "&Trailing Stoploss Order", {6, 96, 120, 10}},
        {kCharges, ControlKind::Button, "Estimated Charges", {210, 96, 80, 14}},
        // The trailing stop-loss panel, shown while the box above is checked.
        {kTrailLabel, ControlKind::Label, "Trailing Stoploss (Sell)", {6, 140, 110, 8}},
        {kTrailHelp, ControlKind::Button, "?", {118, 138, 14, 12}},
        {kSpreadLabel, ControlKind::Label, "Spread", {6, 152, 50, 8}},
        {kSpread, ControlKind::Edit, "", {6, 162, 50, 12}, ui::EditRules{false, 12, {}, false}},
        {kTslTriggerLabel, ControlKind::Label, "Trigger Price", {60, 152, 60, 8}},
        {kTslTrigger, ControlKind::Edit, "", {60, 162, 60, 12}, ui::EditRules{false, 15, {}, true}},
        {kTrailAtLabel, ControlKind::Label, "Start Trailing at", {124, 152, 70, 8}},
        {kMarketRadio, ControlKind::Radio, "Market", {124, 162, 40, 10}, {}, 2},
        {kWhenRadio, ControlKind::Radio, "When Price Reaches", {166, 162, 96, 10}, {}, 2},
        {kWhenPrice, ControlKind::Edit, "", {264, 162, 50, 12}, ui::EditRules{false, 15, {}, false}},
        {kBookProfit, ControlKind::Check, "Book Profit (Sell)", {6, 180, 90, 10}},
        {kBpPriceLabel, ControlKind::Label, "Book Profit Price", {100, 180, 72, 8}},
        {kBpPrice, ControlKind::Edit, "", {174, 178, 50, 12}, ui::EditRules{false, 15, {}, false}},
        {kBpDisclosedLabel, ControlKind::Label, "Disclose Qty / Lot", {230, 180, 80, 8}},
        {kBpDisclosed, ControlKind::Edit, "", {312, 178, 40, 12}, ui::EditRules{false, 9, {}, false}},
        {kAutoSquareOff, ControlKind::Check, "Auto Square Off", {6, 196, 80, 10}},
        {kCallLotLabel, ControlKind::Label, "", {90, 197, 110, 8}},
        {kTermsLink, ControlKind::Button, "Terms and Conditions", {210, 194, 90, 14}},
        {kOk, ControlKind::Button, "New Buy Order", {324, 96, 90, 18}},
        {kCancel, ControlKind::Button, "&Cancel", {324, 118, 90, 14}},
    };
    // A new spec is built on each call, so every constructed form starts from the same table.
    return spec;
}

// How long the form waits for its thread when it goes or starts the next
// request: a cancelled exchange ends at once, so this is only a bound.
constexpr int kFlightWaitMs = 4000;

// Builds the text CloseInFlight writes for an order whose reply never arrived. For a line "Buy 10
// ABC" it reads "Order status unknown (the terminal closed before its reply arrived): Buy 10 ABC.
// Please check the Order Book before placing it again."
std::string closedInFlightText(const std::string& line)
{
    return "Order status unknown (the terminal closed before its reply arrived): " + line
        + ". Please check the Order Book before placing it again.";
}

// The prompts of the checks, through the program's message boxes.
class FormPrompts final : public OrderPrompts {
public:
    // Maps each kind of prompt to one message box: Info to the info box, Error to a box with the
    // error icon, and every other kind to a plain OK box.
    void box(Box kind, const std::string& text) override
    {
        if (kind == Box::Info)
            MsgBoxInfo(text);
        else if (kind == Box::Error)
            MsgBoxStyle(text, MsgIconError);
        else
            MsgBoxOk(text);
    }
    // A question counts as answered yes only when MyMessageBox returns 6. Any other result,
    // including a closed box, counts as no, so the checks go no further.
    bool askYesNo(const std::string& text, const std::string& caption) override
    {
        // The order's details in aligned columns; other questions as they are.
        if (text.find("\t:\t") != std::string::npos)
            return MyMessageBox(ConfirmationBoxText(text), caption, MsgYesNo | MsgIconQuestion) == 6;
        // Questions without the tab-colon-tab marker are shown exactly as the checks wrote them.
        return MyMessageBox(text, caption, MsgYesNo | MsgIconQuestion) == 6;
    }
};

// A trailing order's checks: the confirmation the order's checks ask for
// waits until the panel's values are read, and then shows them.
class TrailingPrompts final : public OrderPrompts {
public:
    void box(Box kind, const std::string& text) override { m_inner.box(kind, text); }
    // A confirmation caption gets yes at once, and confirmDue records that one was asked for. OnOk
    // then passes confirmDue to sendTsloOrder, so the confirmation can be shown once the panel's
    // values are known. Every other question reaches the user through FormPrompts.
    bool askYesNo(const std::string& text, const std::string& caption) override
    {
        if (IsConfirmationCaption(caption)) {
            confirmDue = true;
            return true;
        }
        return m_inner.askYesNo(text, caption);
    }
    // OnOk builds a new TrailingPrompts for each press, so this starts false for every validation.
    bool confirmDue = false;

private:
    FormPrompts m_inner;
};

// User types 'D' and 'A' count as dealers here. applyDealerFocus uses this to let such a user type
// the account.
bool isDealer() { return pv_user_info.user_type == 'D' || pv_user_info.user_type == 'A'; }

// The order form as the program's order form service.
class OrderFormServiceImpl final : public OrderFormService {
public:
    // Forwards the caller's parameters to GetInstance. The result is false whenever GetInstance
    // gives no form: a request is still in process, the terminal is locked, or SetMessage failed.
    bool getInstance(int formType, QWidget* parent, const OrderFormParams& p) override
    {
        m_form = CDlgOrderFormExp::GetInstance(parent, formType, p.index, p.side, p.scripType, p.quantity,
                                               p.quantityUnit, p.clientCode, p.orderMark, p.callFields, p.tslKind, p.companionIndex,
                                               p.price);
        return m_form != nullptr;
    }
    // Does nothing when the last getInstance gave no form or the form was deleted since.
    void showForm() override
    {
        if (m_form) {
            m_form->show();
            m_form->raise();
            // Opened by a key in another window (a chart): the keys typed
            // next belong to the form, also when it was open behind.
            m_form->activateWindow();
        }
    }

private:
    // A QPointer becomes null when the form is deleted, for example by DestroyInstance. A showForm
    // after that cannot reach a destroyed dialog.
    QPointer<CDlgOrderFormExp> m_form;
};

// The service object InstallOrderEntry registers and UninstallOrderEntry withdraws.
OrderFormServiceImpl g_service;

// Runs a handler when a control loses the keyboard focus.
class FocusOutFilter final : public QObject {
public:
    // The filter is a child of the form, so Qt deletes it with the form unless the destructor has
    // already deleted it.
    FocusOutFilter(QObject* parent, std::function<void(Qt::FocusReason)> handler)
        : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    // Runs the handler with the focus-out reason and then returns the base class's answer. The
    // event is never swallowed, so the control still handles its own focus loss.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut && m_handler)
            m_handler(static_cast<QFocusEvent*>(event)->reason());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(Qt::FocusReason)> m_handler;
};

} // namespace
} // namespace dlg_order_form_exp_detail

using namespace orderform;

// The dialog is created with no Qt parent, so it is a top-level window. The given parent is kept
// only in m_parent, which is used to hand the focus back and to place the form.
CDlgOrderFormExp::CDlgOrderFormExp(QWidget* parent) : ui::Form(dlg_order_form_exp_detail::orderFormSpec(), nullptr), m_parent(parent)
{
    setModal(false);
    // The two-line price label needs bottom alignment so its text lines up with the other labels
    // of its row.
    if (auto* priceLabel = qobject_cast<QLabel*>(control(kPriceLabel)))
        priceLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    wireControls();
    // Called after the security master is reloaded. security() first looks the form's security up
    // again by token and exchange. Only when it is no longer found while the form is shown does
    // the form close and report itself in the outcome. A form with no security (-1) or one still
    // typed (-2) is left alone.
    m_reload = SecurityReload::instance().add("order form", [this](const SecurityTable&, SecurityTable&) {
        if (m_nSecIdx < 0 || security().valid() || !isVisible())
            return SecurityReload::Outcome{};
        OnCancel();
        MsgBoxOk("The security of this order form is no longer in the security file; the form is closed.");
        return SecurityReload::Outcome{true, "order form"};
    });
}

// Deletes the focus filter first, then ends or joins the request thread, then clears the global
// pointer if it still names this form.
CDlgOrderFormExp::~CDlgOrderFormExp()
{
    // The security box loses the focus while the dialog's own parts go: no
    // handler of this form may run then.
    delete m_focusOutFilter;
    // DestroyInstance has waited for the thread already; here nothing may
    // wait (the thread may be waiting on this very thread), so one still
    // running is ended and left to finish on its own.
    if (m_worker.joinable()) {
        // The thread's lambda holds its own shared_ptr to the flight, so the flight outlives the
        // form after the detach. Its callbacks hold a QPointer, so they find the form gone and do
        // nothing.
        if (m_flight && !m_flight->done.load()) {
            m_flight->closing.store(true);
            m_flight->cancel.cancel();
            WriteLog(0, "Order form thread still running as the form goes");
            m_worker.detach();
        } else {
            // The flight is done, or was never started, so this join only collects a thread that
            // has already finished its body.
            pf::uiguard::join(m_worker, "the order form's ended request");
        }
    }
    if (dlg_order_form_exp_detail::g_pDlgOrderFormExp == this)
        dlg_order_form_exp_detail::g_pDlgOrderFormExp = nullptr;
}

// Stores the flight and its line for CloseInFlight, then starts the thread. done is set only after
// the body returns, so WaitForRequest's check and RequestInFlight see completion only once the
// callbacks have run. Place_Order calls WaitForRequest before this, because move-assigning a new
// thread to a std::thread that is still joinable ends the program.
void CDlgOrderFormExp::startWorker(std::shared_ptr<OrderFlight> flight, std::string orderLine,
                                   std::function<void()> body)
{
    m_flight = flight;
    m_strFlightLine = std::move(orderLine);
    m_worker = std::thread([flight = std::move(flight), body = std::move(body)] {
        body();
        flight->done.store(true);
    });
}

// Returns at once when no thread was ever started or it has already been joined.
void CDlgOrderFormExp::WaitForRequest()
{
    if (!m_worker.joinable())
        return;
    // Never a plain join: the thread may be waiting on the UI thread for a
    // box or the proxy dialog, so the UI thread is served until it is done.
    const std::shared_ptr<OrderFlight> flight = m_flight;
    // The check reads the flight kept when the wait began, so a later request that replaces
    // m_flight does not change what this wait checks.
    if (!ui::UiThread::joinWorker(m_worker, [flight] { return !flight || flight->done.load(); },
                                  "the order form's request", dlg_order_form_exp_detail::kFlightWaitMs))
        WriteLog(0, "Order form thread still running after the wait; it ends on its own");
}

// Ends the current request for good, either on destroy or when the terminal closes. closing is set
// before the cancel so the stateUnknown callback skips refreshing the order book. The wait is
// bounded by kFlightWaitMs.
void CDlgOrderFormExp::CloseInFlight()
{
    const std::shared_ptr<OrderFlight> flight = m_flight;
    if (!flight)
        return;
    // Its reply would come to a form that is gone: the exchange ends now, and
    // a reply not yet shown is not shown at all.
    flight->closing.store(true);
    // A flight that is already done needs no cancel. Its reply has been handled, but it may still
    // be noted below if it was not reported before.
    if (!flight->done.load())
        flight->cancel.cancel();
    WaitForRequest();
    // Named once, whichever end comes first (the idle logout, then the exit).
    if (!m_strFlightLine.empty() && !flight->reported.exchange(true))
        NoteUnknownOutcome(dlg_order_form_exp_detail::closedInFlightText(m_strFlightLine));
}

// Left empty: the controls are wired in the constructor and filled by SetInitData on each opening.
void CDlgOrderFormExp::onInit() {}

CDlgOrderFormExp* CDlgOrderFormExp::Instance() { return dlg_order_form_exp_detail::g_pDlgOrderFormExp; }

// False before the form exists and before its first order has been sent, because m_flight is null
// then. After that it reflects only the latest flight.
bool CDlgOrderFormExp::RequestInFlight()
{
    const CDlgOrderFormExp* form = dlg_order_form_exp_detail::g_pDlgOrderFormExp;
    return form && form->m_flight && !form->m_flight->done.load();
}

// Fills the fixed combos and connects every handler once, in the constructor. Later openings only
// refill the values.
void CDlgOrderFormExp::wireControls()
{
    fillExchangeList();
    setComboItems(kAction, {"BUY", "SELL"});
    setComboItems(kOrderType, {"GFD", "IOC"});
    onClick(kOk, [this] { OnOk(); });
    onClick(kCancel, [this] { OnCancel(); });
    onClick(kSearch, [] { CurrentOrderFormLinks().searchScrip(); });
    onClick(kMargin, [this] {
        // The margin button works only in modes 1, 2 and 15 (new, modify and placed again). In the
        // cancel, mark and square-off forms it does nothing. The Ctrl+Shift+M key in onKey uses
        // the same rule.
        if (m_nMode == 1 || m_nMode == 2 || m_nMode == 15)
            CalculateMarginRequired();
    });
    // OnBuy and OnSell each check the combo index again, so only the handler for the side now
    // shown acts. The trailing panel follows the new side only while it is checked.
    onChanged(kAction, [this] {
        if (comboIndex(kAction) == 0)
            OnBuy();
        else if (comboIndex(kAction) == 1)
            OnSell();
        if (checked(kTrailing))
            onTrailSideChanged();
    });
    onChanged(kExchange, [this] { OnCbnSelchangeCmbExch(); });
    // Marks the security as typed but not yet looked up (-2). This happens only after
    // initialisation, only in a form opened without a security (m_nInitSecIdx == -1), and not
    // while the form writes the box itself (m_bWritingSecurity).
    onChanged(kSecurity, [this] {
        if (!m_bWritingSecurity && m_nInitSecIdx == -1 && m_bInitialised)
            setSecurityIndex(-2);
    });
    onChanged(kLots, [this] { readLots(); });
    if (QWidget* security = control(kSecurity))
        security->installEventFilter(m_focusOutFilter = new dlg_order_form_exp_detail::FocusOutFilter(this, [this](Qt::FocusReason reason) {
            // Read before OnKillfocusSec, because the lookup replaces the -2 with the row found.
            const bool typed = m_nSecIdx == -2;
            OnKillfocusSec();
            // Tab from a typed security goes on to the price: the quantity is
            // filled with one lot, the price is what the user types next.
            if (typed && m_nSecIdx >= 0 && reason == Qt::TabFocusReason && isEnabled(kPrice))
                focus(kPrice, true);
        }));
    // Only a form opened as a new order (m_nModeCopy == 1) recomputes the stop-loss trigger when
    // the mark changes.
    onChanged(kOrderMark, [this] {
        if (m_nModeCopy == 1)
            UpdateStopLossTrigger();
    });
    // onKey returns true when it consumed the key, so the control under the focus does not see it.
    keys().onKeyDown = [this](ui::Key key, ui::Mods mods) { return onKey(static_cast<int>(key), mods.shift, mods.ctrl); };
    // The trailing panel's own handlers are connected last, after every control of the main form
    // exists.
    wireTsloPanel();
}

// BSE-CDX is a currency exchange like NSE-FX: without it an order of the
// book on BSE-CDX could be neither modified nor cancelled.
void CDlgOrderFormExp::fillExchangeList()
{
    // The order of these names must match the codes array in selectExchangeOf, because the combo's
    // index is used as the position in that array. Example: "NSE-FX" is index 2, which pairs with
    // code "CN".
    setComboItems(kExchange, {"NSE", "BSE", "NSE-FX", "BSE-CDX", "MCX-CM"});
}

// Returns an empty security for -1 (none) and -2 (typed, not looked up). When the stored row no
// longer holds the same token and exchange, the token is searched again and m_nSecIdx is
// rewritten. So this getter can move the form's index as a side effect.
OrderSecurity CDlgOrderFormExp::security()
{
    if (m_nSecIdx < 0)
        return {};
    OrderSecurity sec = OrderSecurityAt(m_nSecIdx);
    if (sec.valid() && sec.token == m_nSecToken && sec.exchange == m_strSecExch)
        return sec;
    // The master was loaded again: the security is where its token is now.
    const int now = OrderSearchToken(m_nSecToken, m_strSecExch);
    WriteLog(0, formatText("Order form security [%d %s] moved from row %d to %d", m_nSecToken, m_strSecExch.c_str(),
                           m_nSecIdx, now));
    m_nSecIdx = now;
    return OrderSecurityAt(now);
}

// Keeps the token and exchange next to the row so security() can find the security again after a
// master reload. For -1, -2 or a row that is not valid, they are cleared to 0 and empty.
void CDlgOrderFormExp::setSecurityIndex(int index)
{
    m_nSecIdx = index;
    const OrderSecurity sec = OrderSecurityAt(index);
    m_nSecToken = sec.valid() ? sec.token : 0;
    m_strSecExch = sec.valid() ? sec.exchange : std::string();
}

// The flag stops the kSecurity change handler from treating text the form writes as the user's
// typing.
void CDlgOrderFormExp::writeSecurityText(const std::string& text)
{
    m_bWritingSecurity = true;
    setText(kSecurity, text);
    m_bWritingSecurity = false;
}

// Empty when no exchange is chosen. OrderResolveTyped then gets no exchange to narrow the lookup.
std::string CDlgOrderFormExp::chosenExchangeCode() const
{
    return comboIndex(kExchange) >= 0 ? std::string(ExchangeCodeOfName(text(kExchange))) : std::string();
}

// Returns the shared form ready for showing, or null when it refuses or fails. The step counter
// names the stage reached, for the log written if an exception is caught.
CDlgOrderFormExp* CDlgOrderFormExp::GetInstance(QWidget* parent, int mode, int index, char side, short scripType,
                                                int quantity, QuantityUnit quantityUnit, const std::string& clientCode,
                                                int orderMark,
                                                const std::vector<std::string>& stringList, int tslKind,
                                                int companionIndex, double price)
{
    int step = 0;
    try {
        CDlgOrderFormExp* form = dlg_order_form_exp_detail::g_pDlgOrderFormExp;
        // Refused while a request holds the form. The caller gets null, and the pending reply
        // still finds the form's state unchanged.
        if (form && form->m_bRequestInProcess) {
            MsgBoxOk("Please wait. Existing Request in Process.");
            return nullptr;
        }
        step = 1;
        if (!form) {
            form = new CDlgOrderFormExp(parent);
            dlg_order_form_exp_detail::g_pDlgOrderFormExp = form;
        }
        step = 2;
        // Clears the controls and the per-order flags before the caller's values are stored. The
        // full field reset, kind 0, happens only on cancel and destroy.
        form->ResetData(1);
        form->m_nMode = mode;
        form->m_nReqMode = mode;
        form->m_nRefIdx = index;
        form->m_cSide = side;
        // A square-off or a holding's order is opened with its record's index:
        // the form is set up for that record's security, never for whatever
        // security has the record's number in the table.
        int securityIndex = index;
        // Mode 7 receives a position record's index and mode 8 a holding record's index. A record
        // that cannot be read leaves -1, so the form opens with no security.
        if (mode == 7) {
            PositionRecord p;
            securityIndex = ReadPosition(index, p) ? p.sec_index : -1;
        } else if (mode == 8) {
            HoldingRecord h;
            securityIndex = ReadHolding(index, h) ? h.sec_index : -1;
        }
        form->setSecurityIndex(securityIndex);
        form->m_nInitSecIdx = securityIndex;
        form->m_dPrice = price;
        form->m_nScripType = scripType;
        form->m_nQty = quantity;
        form->m_qtyUnit = quantityUnit;
        form->m_strClient = clientCode;
        form->m_strClientCopy = clientCode;
        form->m_nOrderMark = orderMark;
        form->m_nTslKind = tslKind;
        form->m_nCompanion = companionIndex;
        form->m_parent = parent;
        // The list is kept only for trailing kind 5 and is emptied for every other opening.
        form->m_list.clear();
        if (tslKind == 5)
            form->m_list = stringList;
        step = 3;
        // The log line is capped at 511 characters, so long client codes cannot overrun it. Each
        // pair logs the argument next to the stored field.
        WriteLog(0, formatTextCapped(
                        511,
                        "Type [%d - %d], Ref Idx[%d - %d], BS [%c - %c], Sec Idx [%d - %d], Sec InitIdx [%d - "
                        "%d], Stk Prc [%lf - %lf], Scrip Type [%d - %d], Qty [%d - %d], Client [%s - %s - %s], "
                        "Delv Mark [%d - %d], TSLO [%d - %d]",
                        mode, form->m_nMode, index, form->m_nRefIdx, side, form->m_cSide, index, form->m_nSecIdx, index,
                        form->m_nInitSecIdx, price, form->m_dPrice, scripType, form->m_nScripType, quantity,
                        form->m_nQty, clientCode.c_str(), form->m_strClient.c_str(), form->m_strClientCopy.c_str(),
                        orderMark, form->m_nOrderMark, tslKind, form->m_nTslKind));
        // SetInitData returns 1 on success. On any other result the form stays allocated, hidden
        // or closed, for the next opening, and the caller gets null.
        if (form->SetInitData() != 1)
            return nullptr;
        return form;
    } catch (...) {
        WriteLog(0, formatText("Exception in CDlgOrderFormExp::GetInstance at %d, error %d", step, 0));
        DestroyInstance();
        return nullptr;
    }
}

// Clears the global first so Instance and RequestInFlight report nothing during teardown. It then
// resets the fields, ends any flight through CloseInFlight, and deletes the form. The destructor
// then finds the thread done, or detaches it.
void CDlgOrderFormExp::DestroyInstance()
{
    try {
        CDlgOrderFormExp* form = dlg_order_form_exp_detail::g_pDlgOrderFormExp;
        if (!form)
            return;
        dlg_order_form_exp_detail::g_pDlgOrderFormExp = nullptr;
        form->ResetData(0);
        form->CloseInFlight();
        delete form;
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::DestroyInstance");
    }
}

// Kind 0 resets the order's state fields; OnCancel and DestroyInstance use it. Kind 1 resets the
// controls and per-order flags at each opening. Any other kind changes nothing.
void CDlgOrderFormExp::ResetData(int kind)
{
    if (kind == 0) {
        m_bInitialised = false;
        m_nMode = 0;
        m_dPrice = 0;
        setSecurityIndex(-1);
        m_nInitSecIdx = -1;
        m_nOpenQty = 0;
        m_dOrderNo = 0;
        m_dOldPrice = 0;
        m_nScripType = 0;
        m_bSor = false;
        m_bSideLock = false;
        // m_bReady is true so Enter and Escape act again at the next opening.
        m_bReady = true;
        m_nExchSel = 0;
        m_strClient.clear();
        m_strClientCopy.clear();
        m_nQty = 0;
        m_qtyUnit = QuantityUnit::Units;
        m_nOrderMark = -1;
        m_dPriceStep = 0;
        // Cleared here because DestroyInstance calls this before CloseInFlight; OnCancel reaches
        // it only when it was already false.
        m_bRequestInProcess = false;
        m_nTslKind = -1;
        m_cTrailSide = ' ';
        m_nSquareOff = 0;
        return;
    }
    if (kind == 1) {
        m_bInitialised = false;
        for (int id : {kAccount, kPrice, kTrigger})
            setText(id, "");
        writeSecurityText("");
        // The quantity box starts at 0. SetInitData then writes m_nQty into it.
        setText(kQuantity, "0");
        setText(kDisclosed, "0");
        setChecked(kAmo, false);
        setChecked(kSor, false);
        for (int id : {kAccount, kSecurity, kSearch, kExchange, kAction, kLots, kQuantity, kPrice, kTrigger,
                       kDisclosed, kOrderType, kOrderMark, kAmo, kSor, kOk, kCancel, kMargin})
            enable(id, true);
        // The trailing stop-loss panel starts collapsed and empty: a spread,
        // a trigger or a book-profit price of the last order (of another
        // security, maybe) must never ride along into this one. A modify of a
        // trailing order and a research call fill it after this.
        setChecked(kTrailing, false);
        // Enabled again because square-off and trailing forms may have turned it off at the last
        // opening.
        enable(kTrailing, true);
        for (int id : {kSpread, kTslTrigger, kWhenPrice, kBpPrice, kBpDisclosed})
            setText(id, "");
        setChecked(kBookProfit, false);
        setChecked(kWhenRadio, false);
        setChecked(kMarketRadio, false);
        showTsloPanel(false);
        m_nTsloOrderNo = 0;
        m_nTsloFirstLegTraded = 0;
        m_bTsloLegTrails = false;
        // One unit per step until applySecurity sets the security's own step.
        m_nQtyStep = 1;
        // A held OK, after a cancel was sent or a modify's quantity changed, is released only
        // here, at a new opening.
        m_bHoldOk = false;
        m_bSideLock = false;
        m_nSquareOff = 0;
        m_nOpenQty = 0;
        m_dOrderNo = 0;
        m_dOldPrice = 0;
    }
}

// Returns 1 when the form is ready to show and 0 when it is not. The line counter names the stage
// for the exception log.
int CDlgOrderFormExp::SetInitData()
{
    int line = 0;
    try {
        // A locked terminal gets no form. OnCancel resets the fields and hides it.
        if (IsTerminalLocked()) {
            MsgBoxOk("Terminal is Locked. Pls Unlock to Place Order.");
            m_bInitialised = false;
            OnCancel();
            return 0;
        }
        line = 1;
        // The form is marked busy while it is filled, so OK, Cancel, Enter and Escape cannot act
        // on a half-filled form. Every return path below sets it ready again.
        SetFormReady(false);
        setComboItems(kAction, {"BUY", "SELL"});
        SetAccessTime();
        fillExchangeList();
        setChecked(kNseRadio, false);
        setChecked(kBseRadio, false);
        // Read once here. It re-finds the security by token if the master was reloaded since
        // GetInstance.
        const OrderSecurity sec = security();
        line = 2;
        writeSecurityText("");
        // With no initial security the price shows 0 and the lot box is blank, so nothing from an
        // earlier order shows.
        if (m_nInitSecIdx == -1) {
            setText(kPrice, "0");
            setText(kLots, " ");
        } else {
            setText(kPrice, priceText(m_dPrice, sec));
        }
        line = 3;
        setText(kTrigger, "0");
        setText(kQuantity, std::to_string(m_nQty));
        setText(kDisclosed, "0");
        for (int id : {kNseRadio, kBseRadio, kNsePrice, kBsePrice, kHint})
            showControl(id, false);
        // A holding's order (mode 8) skips this, because SetMessage fills its quantity from the
        // holding.
        if (sec.valid() && m_nMode != 8) {
            if (sec.inLots()) {
                enable(kQuantity, false);
                enable(kLots, true);
                enable(kPrice, true);
                // A new order for a lot-traded security keeps one market lot in m_nQty but shows
                // both boxes empty for the user to fill.
                if (m_nMode == 1) {
                    m_nQty = sec.marketLot;
                    setText(kQuantity, "");
                    setText(kLots, "");
                }
            } else {
                enable(kLots, false);
                setText(kLots, " ");
                enable(kQuantity, true);
                if (m_nMode == 1)
                    setText(kQuantity, "");
                // With a valid companion security both exchanges' prices are shown side by side.
                // The ltp values are divided by 100, so an ltp of 12345 shows as "123.45".
                const OrderSecurity companion = OrderSecurityAt(m_nCompanion);
                if (m_nCompanion > 0 && companion.valid()) {
                    for (int id : {kNseRadio, kBseRadio, kNsePrice, kBsePrice, kHint})
                        showControl(id, true);
                    setText(kPrice, formatText("%.2lf", m_dPrice));
                    // Exchange code "NN" puts the form's own price on the first line and the
                    // companion's on the second; any other code swaps them. The radio of the
                    // form's own exchange is checked.
                    const bool ownNse = sec.exchange == "NN";
                    setText(ownNse ? kNsePrice : kBsePrice, formatText("%.2lf", sec.ltp / 100));
                    setText(ownNse ? kBsePrice : kNsePrice, formatText("%.2lf", companion.ltp / 100));
                    setChecked(ownNse ? kNseRadio : kBseRadio, true);
                }
            }
        }
        line = 4;
        setChecked(kSor, false);
        for (int id : {kAction, kSearch, kOrderType, kOrderMark, kExchange})
            enable(id, true);
        // Keeps the mode the form was opened with, because SetMessage may change m_nMode (a
        // square-off becomes 1). The order-mark handler and SetMessage test this copy.
        m_nModeCopy = m_nMode;
        // Mode 0 gets no SetMessage. Any nonzero result from it, which is -1 in every failing
        // branch shown, makes the opening fail.
        if (m_nMode > 0 && SetMessage(m_nMode, m_nRefIdx, m_cSide) != 0) {
            WriteLog(0, "Error : SetMessage Failed");
            // The caller gets no form; the form itself stays for the next opening.
            m_bInitialised = false;
            SetFormReady(true);
            hide();
            return 0;
        }
        line = 5;
        m_bInitialised = true;
        // Places the form so its bottom edge sits 200 pixels above the bottom of the main window,
        // never above the screen's top. Example: main bottom 900 and form height 300 give y 400.
        // The x position stays as it was.
        if (QWidget* main = m_parent ? m_parent->window() : nullptr) {
            const QRect r = main->geometry();
            move(x(), std::max(0, r.bottom() - 200 - height()));
        }
        control(kMargin)->setToolTip("Calculate the required margin");
        control(kHint)->setToolTip(QString::fromUtf8("By-default prices are pre-filled as:\n \u2022 for Buy transaction - "
                                                     "Best Ask price \n \u2022 for Sell transaction - Best Bid price \n "
                                                     "You can edit / enter your desired price to place Limit orders."));
        SetFormReady(true);
        // If a held OK is set by now, OK stays off and Enter is ignored until the next opening.
        if (m_bHoldOk) {
            enable(kOk, false);
            m_bReady = false;
        }
        WriteLog(3, "exit setinit data");
        return 1;
    } catch (...) {
        WriteLog(0, formatText("Error in CDlgOrderFormExp::SetInitData() , at Line number [%d]", line));
        WriteLog(0, "Exception in CDlgOrderFormExp::SetInitData");
        SetFormReady(true);
        return 0;
    }
}

// Sets the title and the OK text together. The Cancel text depends on the OK text, so the two
// cannot disagree.
void CDlgOrderFormExp::setCaptions(const std::string& caption, const std::string& okText)
{
    setWindowTitle(QString::fromStdString(caption));
    setText(kOk, okText);
    // Where OK cancels an order, the button that only closes the form must
    // not read "Cancel" as well.
    setText(kCancel, okText.rfind("Cancel", 0) == 0 ? "&Close" : "&Cancel");
}

// Lists the user's marks allowed for the current side and selects the form's mark. When the form
// has none (below 1), the settings' default is selected.
void CDlgOrderFormExp::fillOrderMarks()
{
    std::vector<std::string> names;
    int selected = -1;
    // The count is limited to both the stated segment count and the vector's real size, so the
    // loop never reads past the vector.
    const int n = std::min<int>(pv_user_info.segment_count, static_cast<int>(pv_user_info.segments.size()));
    int chosen = m_nOrderMark;
    if (chosen < 1)
        chosen = g_AppSettings.default_order_type;
    for (int i = 0; i < n; ++i) {
        const ExchangeSegment& m = pv_user_info.segments[static_cast<size_t>(i)];
        // Marks flagged 'N', and the mark with id 7, are never offered.
        if (m.flag == 'N' || m.id == 7)
            continue;
        // A mark flagged 'A' is offered for both sides; any other flag must equal the side.
        // Example: flag 'B' is skipped on a sell form.
        if (m.flag != 'A' && m.flag != m_cSide)
            continue;
        if (m.id == chosen)
            selected = static_cast<int>(names.size());
        names.emplace_back(FixedTextView(m.name));
    }
    setComboItems(kOrderMark, names);
    // If the chosen mark is not in the list, the first entry is selected; an empty list selects
    // nothing (-1).
    setComboIndex(kOrderMark, selected >= 0 ? selected : (names.empty() ? -1 : 0));
    setComboIndex(kOrderType, 0);
    // The trigger's caption names the mark shown now, not the last order's.
    showTriggerCaption();
}

void CDlgOrderFormExp::selectExchangeOf(const OrderSecurity& sec)
{
    // Same order as fillExchangeList. A security whose exchange code is not listed leaves the
    // combo and m_nExchSel unchanged.
    static const char* codes[] = {"NN", "BN", "CN", "CB", "MC"};
    for (int i = 0; i < 5; ++i)
        if (sec.exchange == codes[i]) {
            setComboIndex(kExchange, i);
            m_nExchSel = i;
            return;
        }
}

// Writes the security into the form: its text, its exchange, the price step and the quantity step.
// With fromSearch, a fresh pick also sets a starting amount and resets the disclosed box.
void CDlgOrderFormExp::applySecurity(const OrderSecurity& sec, bool fromSearch)
{
    writeSecurityText(sec.displayKey);
    selectExchangeOf(sec);
    m_dPriceStep = sec.tickRupees();
    // A lot-traded security steps one lot at a time; any other steps by its market lot in units,
    // at least 1. A market lot of 0 steps by 1.
    m_nQtyStep = sec.inLots() ? 1 : std::max(1, sec.marketLot);
    if (sec.commodity) {
        // A commodity's price label names its price unit and quantity, and its disclosed amount is
        // counted in lots.
        setText(kPriceLabel,
                formatTextCapped(511, "Price \n For(%s %s)", sec.priceUnit.c_str(), sec.priceQuantity.c_str()));
        setText(kDisclosedLabel, "Disclose Lot");
    } else {
        setText(kPriceLabel, "Price :");
        setText(kDisclosedLabel, "Disclose Qty");
    }
    if (fromSearch) {
        if (sec.inLots()) {
            enable(kQuantity, false);
            enable(kLots, true);
            // A fresh pick of a lot-traded security starts at one lot, with the quantity shown as
            // that lot's size.
            setText(kLots, "1");
            setText(kQuantity, std::to_string(lotSize(sec)));
        } else {
            setText(kQuantity, "1");
            setText(kLots, " ");
            enable(kQuantity, true);
            enable(kLots, false);
        }
        // Disclosed quantity is switched off for derivatives on exchange code "NN" that are not
        // currency contracts.
        const bool nseDerivative = sec.exchange == "NN" && sec.derivative == 1 && !sec.currency;
        setText(kDisclosed, "");
        enable(kDisclosed, !nseDerivative);
        for (int id : {kNseRadio, kBseRadio, kNsePrice, kBsePrice})
            showControl(id, false);
    }
}

// Fills the form from the active client's stored order at index. Returns false when the record is
// missing or its security is no longer in the master; the caller then fails the opening.
bool CDlgOrderFormExp::fillFromStore(int index)
{
    OrderInfo o;
    if (!ReadStoredOrder(ActiveClientEntry(), index, o)) {
        WriteLog(0, "Order record not found at index " + std::to_string(index));
        return false;
    }
    // The record names its security by token and exchange; its row number
    // is that of the table loaded when the record was stored.
    setSecurityIndex(OrderSearchToken(o.token, std::string(FixedTextView(o.exchange))));
    const OrderSecurity sec = security();
    if (!sec.valid()) {
        // The security left the master (a new security file): the form
        // cannot be filled, so it says why rather than open nothing.
        const char* what = m_nMode == 2 ? "modified" : m_nMode == 3 ? "cancelled" : m_nMode == 15 ? "placed again"
                                                                                                    : "changed";
        const std::string text = formatText(
            "Order No %.0lf cannot be %s here: its security (token %d, %s) is no longer in the security file.",
            o.order_no, what, o.token, std::string(FixedTextView(o.exchange)).c_str());
        WriteLog(0, text);
        MsgBoxOk(text);
        return false;
    }
    m_strClient = FixedTextView(o.client_code);
    setText(kAccount, m_strClient);
    applySecurity(sec, false);
    m_nOrderMark = o.order_mark;
    m_nOpenQty = o.open_qty;
    m_dOldPrice = o.price;
    m_dOrderNo = o.order_no;
    setText(kPrice, priceText(o.price, sec));
    setText(kTrigger, formatText(sec.currency ? "%0.4lf" : "%0.2lf", o.trigger));
    setText(kDisclosed, std::to_string(o.disclosed));
    setChecked(kAmo, FixedTextView(o.status) == "AMO");
    // A currency or commodity record counts its open quantity in lots, so the quantity box is
    // derived from it. Any other security counts in units. Example: open quantity 150 with a
    // market lot of 50 shows 3 lots and 150.
    const int qty = o.open_qty;
    if (sec.inLots()) {
        enable(kQuantity, false);
        enable(kLots, true);
        if (sec.currency) {
            setText(kLots, std::to_string(qty));
            setText(kQuantity, std::to_string(qty * sec.lotUnits));
        } else if (sec.commodity) {
            setText(kLots, std::to_string(qty));
            setText(kQuantity, std::to_string(sec.marketLot * qty));
        } else {
            // A lot of 0 would divide by zero; show no lots then.
            setText(kLots, sec.marketLot > 0 ? std::to_string(qty / sec.marketLot) : std::string("0"));
            setText(kQuantity, std::to_string(qty));
            enable(kDisclosed, false);
        }
    } else {
        enable(kLots, false);
        enable(kQuantity, true);
        setText(kQuantity, std::to_string(qty));
    }
    return true;
}

// A dealer entering an order for no particular client (no client index and no client given) on a
// plain new order types the account first. Every other form keeps the account read-only.
void CDlgOrderFormExp::applyDealerFocus()
{
    const bool ownEntry = dlg_order_form_exp_detail::isDealer() && pv_user_info.client_index <= 0 && m_strClientCopy.empty();
    if (ownEntry && m_nMode == 1 && m_nTslKind != 5) {
        setText(kAccount, "");
        control(kAccount)->setProperty("readOnly", false);
        focus(kAccount);
        return;
    }
    control(kAccount)->setProperty("readOnly", true);
    // A security traded in lots takes its lots, and its quantity box is off:
    // the focus goes to the box the first digit typed belongs in.
    const int amountBox = !isEnabled(kQuantity) && isEnabled(kLots) ? kLots : kQuantity;
    // With no security the focus goes to the security box. Otherwise it goes to the amount box,
    // with its text selected so the first key typed replaces it.
    focus(m_nSecIdx < 0 ? kSecurity : amountBox, m_nSecIdx >= 0);
}

// Sets the form up for one mode and returns 0, or -1 on failure, which makes SetInitData fail the
// opening. Modes 2–6 and 15 read a stored order, 7, 8 and 14 set up a square-off or holding order,
// and mode 1 is a new order.
int CDlgOrderFormExp::SetMessage(int mode, int index, char side)
{
    try {
        WriteLog(0,
                 formatText("Entry in CDlgOrderFormExp::SetMessage : Type :%d, Index :%d, BS :%c", mode, index, side));
        m_nReqMode = mode;
        ClientInfo* client = ActiveClientEntry();
        if (!client) {
            MsgBoxStyle("Error : Unable to get active client detail", MsgIconError);
            return -1;
        }
        const std::string activeCode(FixedTextView(client->client_code));
        // A client given by the opener takes precedence over the active client.
        setText(kAccount, m_strClient.empty() ? activeCode : m_strClient);
        // A modify or cancel of a trailing-book record (kinds 1 to 4) is filled entirely by
        // SetTsloOrderData, whose result is returned as this one.
        if (m_nTslKind >= 1 && m_nTslKind <= 4 && (mode == 2 || mode == 3)) {
            // A record of the trailing book: the panel fills the form.
            m_nMode = mode;
            m_nSquareOff = 0;
            return SetTsloOrderData(mode, index, side == 'B' ? 'B' : 'S');
        }
        m_nMode = mode;
        m_nSquareOff = 0;
        // Any side other than 'B' is treated as a sell.
        m_cSide = side == 'B' ? 'B' : 'S';
        setComboIndex(kAction, m_cSide == 'B' ? 0 : 1);
        // Smart order routing is offered only for new orders.
        if (mode != 1) {
            setChecked(kSor, false);
            enable(kSor, false);
        }
        const char* bs = m_cSide == 'B' ? "Buy" : "Sell";
        OrderSecurity sec;
        switch (mode) {
        case 1: {
            sec = security();
            if (sec.valid())
                applySecurity(sec, false);
            if (m_nOrderMark < 1)
                m_nOrderMark = g_AppSettings.default_order_type;
            // A derivative on exchange code "NN" that is not a currency contract cannot switch
            // exchange, and its disclosed box is off. A currency contract has disclosed turned
            // back on just below.
            if (sec.valid() && sec.exchange == "NN" && sec.derivative == 1 && !sec.currency) {
                enable(kExchange, false);
                enable(kDisclosed, false);
            }
            if (sec.currency)
                enable(kDisclosed, true);
            if (m_nOrderMark == 8)
                enable(kDisclosed, false);
            if (m_nOrderMark == 5 && sec.currency) {
                setText(kPrice, "0");
                enable(kPrice, false);
            }
            setCaptions(formatTextCapped(511, "New %s Order Form", bs), formatTextCapped(511, "New %s Order", bs));
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 15: {
            if (!fillFromStore(index))
                return -1;
            sec = security();
            // Placing again uses the record's total quantity rather than its open quantity. The
            // order number is zeroed, so OnOk sends it as a new order once it turns mode 15 into
            // 1.
            if (mode == 15) {
                OrderInfo o;
                ReadStoredOrder(ActiveClientEntry(), index, o);
                setText(kQuantity, std::to_string(o.total_qty));
                if (sec.inLots())
                    setText(kLots, std::to_string(sec.currency || sec.commodity
                                                      ? o.total_qty
                                                      : (sec.marketLot > 0 ? o.total_qty / sec.marketLot : 0)));
                m_dOldPrice = o.price;
                m_dOrderNo = 0;
                setCaptions(formatTextCapped(511, "New %s Order Form", bs), formatTextCapped(511, "New %s Order", bs));
                break;
            }
            // Modify, cancel and the mark modes keep the order's exchange, side, security and
            // mark.
            for (int id : {kExchange, kAction, kSearch, kOrderMark, kAmo, kSor})
                enable(id, false);
            if (mode == 2) {
                // A modify of mark 5 or 8 whose trigger reads as 0 has trigger and disclosed
                // turned off. Unreadable trigger text counts as 0.
                if ((m_nOrderMark == 5 || m_nOrderMark == 8) && BoxFigure(text(kTrigger)).value_or(0) == 0) {
                    enable(kTrigger, false);
                    enable(kDisclosed, false);
                }
                setCaptions(formatText("Modify Order Form - TWXS Order No :%.0lf", m_dOrderNo),
                            formatTextCapped(511, "Modify %s Order", bs));
            } else {
                // The three mark modes set the mark the order is changed to, and every amount box
                // is locked, so only OK remains to press.
                if (mode == 4)
                    m_nOrderMark = 1;
                else if (mode == 5)
                    m_nOrderMark = 2;
                else if (mode == 6)
                    m_nOrderMark = 4;
                for (int id : {kAccount, kSecurity, kLots, kQuantity, kPrice, kTrigger, kDisclosed, kOrderType})
                    enable(id, false);
                if (mode == 3)
                    setCaptions(formatText("Cancel Order Form - TWXS Order No :%.0lf", m_dOrderNo),
                                formatTextCapped(511, "Cancel %s Order", bs));
                else if (mode == 4)
                    setCaptions(formatText("Delivery Mark Order Form - TWXS Order No :%.0lf", m_dOrderNo),
                                "Order Delivery Mark");
                else if (mode == 5)
                    setCaptions(formatText("Bnst Mark Order Form - TWXS Order No :%.0lf", m_dOrderNo),
                                "Order Bnst Mark");
                else
                    setCaptions(formatText("MF Mark Order Form - TWXS Order No :%.0lf", m_dOrderNo), "Order MF Mark");
            }
            break;
        }
        case 7:
        case 8:
        case 14: {
            // The quantity to fill: a position's own (mode 7), else the
            // opener's as it counted it, or a holding's balance in shares.
            std::optional<HeldQuantity> held;
            // Held in 64 bits so the absolute value taken below cannot overflow for the most
            // negative int.
            long long given = m_nQty;
            QuantityUnit givenUnit = m_qtyUnit;
            int securityIndex = index;
            if (mode == 7) {
                PositionRecord p;
                if (!ReadPosition(index, p))
                    return -1;
                securityIndex = p.sec_index;
                // The position's size without its sign. A short position squares off with the same
                // positive quantity.
                held = p.held.magnitude();
                // Product code 3 is sent as mark 1; any other product code is used as the mark
                // itself.
                m_nOrderMark = p.product_code == 3 ? 1 : p.product_code;
            } else if (mode == 8) {
                HoldingRecord h;
                if (!ReadHolding(index, h))
                    return -1;
                securityIndex = h.sec_index;
                // A holding opened with no quantity sells its whole balance, counted in shares.
                if (given == 0) {
                    given = h.quantity;
                    givenUnit = QuantityUnit::Units;
                }
                // A holding of type 4 uses mark 4; every other holding has no mark (-1), so
                // fillOrderMarks selects the default.
                m_nOrderMark = h.holding_type == 4 ? 4 : -1;
            } else {
                securityIndex = m_nSecIdx;
            }
            if (securityIndex != m_nSecIdx)
                setSecurityIndex(securityIndex);
            sec = security();
            if (!sec.valid())
                return -1;
            if (!held)
                held = HeldIn(given < 0 ? -given : given, givenUnit, lotSize(sec));
            applySecurity(sec, false);
            // These orders are sent as new orders (mode 1). The side lock stops F1/F2 and the
            // action combo from changing side. A square-off flag is set for every case except a
            // holding.
            m_nMode = 1;
            m_bSideLock = true;
            if (mode != 8)
                m_nSquareOff = 1;
            setChecked(kAmo, false);
            for (int id : {kAction, kOrderMark, kOrderType, kSearch})
                enable(id, false);
            if (mode != 8)
                enable(kExchange, false);
            if (sec.inLots())
                setText(kLots, std::to_string(held->lots));
            setText(kQuantity, std::to_string(held->units));
            if (mode != 8)
                setText(kTrigger, "0.00");
            setText(kDisclosed, "0");
            if (m_nOrderMark == 5 || m_nOrderMark == 8 || m_nOrderMark == 12) {
                enable(kDisclosed, false);
                // For mode 14 the trigger is open only for mark 8. For the other two cases it is
                // open for marks 8 and 12. The disclosed box is off for all three marks.
                enable(kTrigger, mode == 14 ? m_nOrderMark == 8 : (m_nOrderMark == 8 || m_nOrderMark == 12));
            }
            if (mode == 8)
                setCaptions("Place Order Form", "Place Order");
            else
                setCaptions("Square-Off Order Form", "Square-Off Order");
            break;
        }
        default:
            break;
        }
        // Runs after every case so the mark list matches the side and mark just set.
        fillOrderMarks();
        if (mode == 15) {
            // Placing again selects the first mark listed, not the stored order's.
            setComboIndex(kOrderMark, comboItems(kOrderMark).empty() ? -1 : 0);
            showTriggerCaption();
        }
        // Only a form both opened and still treated as a new order gets its stop-loss trigger
        // computed here.
        if (m_nMode == 1 && m_nModeCopy == 1)
            UpdateStopLossTrigger();
        // A new order with a trailing kind from 1 to 5 has the panel filled after the main form.
        if (mode == 1 && m_nTslKind >= 1 && m_nTslKind <= 5)
            SetTsloOrderData(1, index, m_cSide);
        // The cancel and mark forms have every field locked, so the focus goes straight to OK.
        if (mode == 3 || mode == 4 || mode == 5 || mode == 6)
            focus(kOk);
        else
            applyDealerFocus();
        WriteLog(3, "Exit : CDlgOrderFormExp::SetMessage");
        return 0;
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::SetMessage");
        return -1;
    }
}

// Applies a security chosen by search or by lookup. An index that is not a valid row is ignored,
// and the form keeps its security. The price box is cleared, so no price of the last security
// stays.
void CDlgOrderFormExp::ReturnMessage(int securityIndex)
{
    try {
        const OrderSecurity sec = OrderSecurityAt(securityIndex);
        if (!sec.valid())
            return;
        setSecurityIndex(securityIndex);
        m_nRefIdx = securityIndex;
        setText(kPrice, "");
        applySecurity(sec, true);
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::ReturnMessage");
    }
}

// Acts only when the box holds a typed security not yet looked up (-2); a chosen security is not
// looked up again.
void CDlgOrderFormExp::OnKillfocusSec()
{
    try {
        if (m_nSecIdx != -2)
            return;
        resolveTypedSecurity();
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::OnKillfocusSec");
    }
}

// Looks up the security box's text and returns true when a row was found and applied. Empty text
// returns false without a message, leaving the refusal to the checks.
bool CDlgOrderFormExp::resolveTypedSecurity()
{
    const std::string typed = text(kSecurity).substr(0, 60);
    if (typed.empty())
        return false;
    // The symbol on the exchange the form shows: the same symbol trades on
    // several exchanges, and the user means the one chosen in the form.
    const int found = OrderResolveTyped(typed, chosenExchangeCode());
    if (found < 0) {
        // On failure the index goes to -1 and the box is emptied. In a form opened without a
        // security it is set back to -2, so the next edit and lookup still treat the box as typed.
        // SetFormReady(true) frees a form OnOk had marked busy.
        setSecurityIndex(-1);
        MsgBoxOk("Please Select proper Security for the Order");
        writeSecurityText("");
        if (m_nInitSecIdx == -1)
            setSecurityIndex(-2);
        focus(kSecurity);
        SetFormReady(true);
        return false;
    }
    ReturnMessage(found);
    return true;
}

// Moves the form's security to the exchange just chosen, or looks up a typed symbol there. Does
// nothing before initialisation, so the combo's filling in SetInitData triggers nothing.
void CDlgOrderFormExp::OnCbnSelchangeCmbExch()
{
    try {
        if (!m_bInitialised)
            return;
        const std::string name = text(kExchange);
        const std::string code(ExchangeCodeOfName(name));
        if (m_nSecIdx == -2) {
            // A typed symbol not looked up yet is looked up on the new exchange.
            if (!code.empty())
                m_nExchSel = comboIndex(kExchange);
            resolveTypedSecurity();
            return;
        }
        const OrderSecurity sec = security();
        if (!sec.valid() || code.empty() || code == sec.exchange)
            return;
        // The same instrument on the other exchange; an equity's series differs
        // between the exchanges, so its cash row stands for it there.
        const bool cash = !sec.inLots();
        const int found = OrderFindOnExchange(sec.symbol, code, sec.series, !cash);
        const OrderSecurity now = OrderSecurityAt(found);
        if (found < 0 || (!cash && now.series != sec.series)) {
            MsgBoxInfo(
                formatTextCapped(511, "Security %s is not present in %s exchange", sec.symbol.c_str(), name.c_str()));
            // On failure the combo goes back to the last exchange accepted.
            setComboIndex(kExchange, m_nExchSel);
            return;
        }
        m_nExchSel = comboIndex(kExchange);
        setSecurityIndex(found);
        m_nRefIdx = found;
        UpdateStopLossTrigger();
        if (m_nReqMode != 8) {
            // On the other exchanges the new security's own best price stands in,
            // as there is no companion security to take it from.
            const double paise = m_cSide == 'B' ? now.ask : now.bid;
            // The best price for the form's side is divided by 100. An ask of 12345 shows "123.45"
            // for a buy; a currency contract keeps four decimals.
            setText(kPrice, formatText(now.currency ? "%.4lf" : "%.2lf", paise / 100));
            if (code == "NN" || code == "BN")
                setChecked(code == "NN" ? kNseRadio : kBseRadio, true);
        }
        writeSecurityText(now.displayKey);
        m_dPriceStep = now.tickRupees();
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::OnCbnSelchangeCmbExch");
    }
}

// Called on every change of the action combo and by F1. It acts only when the combo shows the buy
// entry. The marks are refilled because which marks are allowed depends on the side.
void CDlgOrderFormExp::OnBuy()
{
    try {
        if (comboIndex(kAction) != 0)
            return;
        // The square-off flag is kept only while the side is locked; a free switch of side clears
        // it.
        m_nSquareOff = m_bSideLock ? m_nSquareOff : 0;
        m_cSide = 'B';
        if (m_nMode == 1 || m_nMode == 15)
            setCaptions("New Buy Order Form", "New Buy Order");
        if (m_bInitialised)
            fillOrderMarks();
    } catch (const std::exception& e) {
        WriteLog(0, std::string("SException in CDlgOrderFormExp::OnBuy() : [") + e.what() + "]");
        MsgBoxOk("An unknown exception encountered. Please try again.");
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::OnBuy() at [0]");
    }
}

void CDlgOrderFormExp::OnSell()
{
    try {
        if (comboIndex(kAction) != 1)
            return;
        m_nSquareOff = m_bSideLock ? m_nSquareOff : 0;
        m_cSide = 'S';
        if (m_nMode == 1 || m_nMode == 15)
            setCaptions("New Sell Order Form", "New Sell Order");
        if (m_bInitialised)
            fillOrderMarks();
    } catch (...) {
        // The form stays; a failed switch must not take the form away under its caller.
        WriteLog(0, "Exception in CDlgOrderFormExp::OnSell() at [0]");
    }
}

// One switch for the busy state. OK and Cancel follow it, m_bReady gates Enter and Escape in
// onKey, and m_bRequestInProcess makes OnOk, OnCancel and GetInstance refuse.
void CDlgOrderFormExp::SetFormReady(bool on)
{
    m_bRequestInProcess = !on;
    enable(kOk, on);
    enable(kCancel, on);
    m_bReady = on;
}

// Returns true when the key was consumed. The side keys are consumed even when the side cannot
// change, so they never reach the focused control.
bool CDlgOrderFormExp::onKey(int key, bool shift, bool ctrl)
{
    using ui::Key;
    const int focused = focusedId();
    const bool plainKey = !shift && !ctrl;
    if ((key == static_cast<int>(Key::F1) || key == static_cast<int>(Key::Add)) && plainKey) {
        // Side keys work only on a plain new order: not trailing kind 5, not side-locked.
        if (m_nMode == 1 && m_nTslKind != 5 && !m_bSideLock) {
            setComboIndex(kAction, 0);
            OnBuy();
        }
        return true;
    }
    if ((key == static_cast<int>(Key::F1) + 1 || key == static_cast<int>(Key::Subtract)) && plainKey) {
        if (m_nMode == 1 && m_nTslKind != 5 && !m_bSideLock) {
            setComboIndex(kAction, 1);
            OnSell();
        }
        return true;
    }
    if (key == static_cast<int>(Key::Enter)) {
        if (m_bReady)
            OnOk();
        return true;
    }
    if (key == static_cast<int>(Key::Escape)) {
        if (m_bReady)
            OnCancel();
        return true;
    }
    // Up raises and Down lowers the value in the focused box. Keys in the trailing panel's boxes
    // go to stepTsloSpin, which decides whether they are consumed.
    if (key == static_cast<int>(Key::Up) || key == static_cast<int>(Key::Down)) {
        const int dir = key == static_cast<int>(Key::Up) ? 1 : -1;
        if (focused == kQuantity || focused == kLots) {
            StepQuantityHeld(dir);
            return true;
        }
        if (focused == kPrice) {
            StepPrice(dir);
            return true;
        }
        return stepTsloSpin(focused, dir);
    }
    if (key == 'M' && shift && ctrl) {
        if (m_nMode == 1 || m_nMode == 2 || m_nMode == 15)
            CalculateMarginRequired();
        return true;
    }
    // Shift with the key two after F1 opens the order book, and with the key seven after it the
    // trade book. F1 plus six alone opens the trailing book. The form's security is passed so the
    // books can show it.
    if (key == static_cast<int>(Key::F1) + 2 && shift) {
        CurrentOrderFormLinks().openOrderBook(m_nSecIdx);
        return true;
    }
    if (key == static_cast<int>(Key::F1) + 7 && shift) {
        CurrentOrderFormLinks().openTradeBook(m_nSecIdx);
        return true;
    }
    if (key == static_cast<int>(Key::F1) + 6 && plainKey) {
        CurrentOrderFormLinks().openTsloBook();
        return true;
    }
    return false;
}

void CDlgOrderFormExp::OnCancel()
{
    // An order in flight keeps the form: its reply still has to reach it.
    if (m_bRequestInProcess)
        return;
    // Cleared before ResetData, so a reply arriving afterwards finds the form closed and
    // UpdateResponse does nothing.
    m_bInitialised = false;
    ResetData(0);
    // The focus goes back to the window that opened the form.
    if (m_parent)
        m_parent->setFocus();
    hide();
}

// Validates the form and sends the order. The form is busy from here; every path that sends
// nothing sets it ready again.
void CDlgOrderFormExp::OnOk()
{
    WriteLog(3, "Entry CDlgOrderFormExp::OnOk");
    // A held OK (a cancel sent, a modify whose quantity changed) sends nothing until the form is opened again.
    if (m_bRequestInProcess || !m_bInitialised || m_bHoldOk)
        return;
    SetFormReady(false);
    try {
        // A placed-again form is sent as a new order from here on.
        if (m_nMode == 15) {
            WriteLog(0, "changing order type");
            m_nMode = 1;
        }
        // A holding's order first brings its security into line with the exchange shown.
        // OnCbnSelchangeCmbExch skips the price for this mode, so the price typed stays.
        if (m_nReqMode == 8)
            OnCbnSelchangeCmbExch();
        // Enter in the security box: the typed text is looked up first (an
        // empty box is left to the checks' refusal).
        if (m_nSecIdx == -2 && !text(kSecurity).empty() && !resolveTypedSecurity()) {
            SetFormReady(true);
            return;
        }
        // Where the chosen security is in the table loaded now; one gone from
        // a reloaded master leaves -1, which the checks refuse.
        const OrderSecurity chosen = security();
        WriteLog(0, formatText("SecurityIndex :%d", m_nSecIdx));

        OrderFormInput in;
        in.mode = m_nMode;
        in.requestedMode = m_nReqMode;
        in.tslKind = static_cast<short>(m_nTslKind);
        in.tslExpanded = checked(kTrailing);
        in.amo = checked(kAmo);
        in.sor = checked(kSor);
        in.squareOff = m_nSquareOff != 0;
        in.account = text(kAccount);
        in.securityIndex = m_nSecIdx;
        in.actionIndex = comboIndex(kAction);
        in.exchangeName = comboIndex(kExchange) >= 0 ? text(kExchange) : std::string();
        in.orderType = comboIndex(kOrderType) >= 0 ? text(kOrderType) : std::string();
        in.orderMarkName = comboIndex(kOrderMark) >= 0 ? text(kOrderMark) : std::string();
        // The boxes' whole texts, never a cut: "1,000" or "1.5" lots is refused, not sent as 1.
        const std::optional<long long> quantity = BoxWholeNumber(text(kQuantity));
        const std::optional<long long> lots = BoxWholeNumber(text(kLots));
        const bool inLots = chosen.valid() && chosen.inLots();
        // A lot-traded security needs both boxes to be whole numbers, any other only the quantity.
        // Example: "1,000" or "1.5" gives no value, so quantityRead is false and the checks
        // refuse.
        in.quantityRead = quantity && (!inLots || lots);
        // The box the refusal points at: the lots of a lot-traded security.
        in.quantityText = BoxNumberText(text(inLots ? kLots : kQuantity));
        in.quantity = quantity ? static_cast<int>(*quantity) : 0;
        in.lots = lots ? static_cast<int>(*lots) : 0;
        in.priceText = BoxNumberText(text(kPrice));
        in.triggerText = BoxNumberText(text(kTrigger));
        // An empty disclosed box discloses nothing; any other text is the whole number or refused.
        const std::optional<long long> disclosed
            = BoxNumberText(text(kDisclosed)).empty() ? std::optional<long long>(0)
                                                      : BoxWholeNumber(text(kDisclosed));
        in.disclosedRead = disclosed.has_value();
        in.disclosedText = BoxNumberText(text(kDisclosed));
        in.disclosed = disclosed ? static_cast<int>(*disclosed) : 0;
        in.openQty = m_nOpenQty;
        in.orderNo = m_dOrderNo;
        in.oldPrice = m_dOldPrice;

        OrderCheckContext ctx;
        ctx.terminalLocked = IsTerminalLocked();
        ClientInfo* client = ActiveClientEntry();
        ctx.hasActiveClient = client != nullptr;
        if (client)
            ctx.activeClientId = ActiveClientId();
        ctx.userId = FixedTextView(pv_user_info.user_id);
        // The settings' quantity limit, or 5000 when it is 0 or less.
        ctx.qtyLimit = g_AppSettings.order_qty_limit > 0 ? g_AppSettings.order_qty_limit : 5000;
        ctx.valueLimit = OrderValueLimit();
        // The first switch character being '1' turns on the order confirmation the checks ask for.
        ctx.confirmOrders = g_AppSettings.switches[0] == '1';
        const int n = std::min<int>(pv_user_info.segment_count, static_cast<int>(pv_user_info.segments.size()));
        ctx.marks.assign(pv_user_info.segments.begin(), pv_user_info.segments.begin() + n);
        ctx.security = chosen;
        // Lets the checks read the order's open quantity as it is now. It gives -1 when the order
        // is no longer stored.
        ctx.currentOpenQty = [client](double orderNo) {
            OrderInfo o;
            return FindStoredOrder(client, orderNo, o) ? o.open_qty : -1;
        };
        dlg_order_form_exp_detail::FormPrompts plainPrompts;
        dlg_order_form_exp_detail::TrailingPrompts trailingPrompts;
        // A trailing order gets the prompts that defer the confirmation; every other order uses
        // the plain ones.
        OrderPrompts& prompts = checked(kTrailing) ? static_cast<OrderPrompts&>(trailingPrompts) : plainPrompts;
        ValidationOutcome v = ValidateOrder(in, ctx, prompts);
        // Any nonzero result sends nothing. The checks' outcome chooses whether to select buy,
        // hide the form, or focus a named box, and otherwise the window is brought forward.
        if (v.result != 0) {
            if (v.selectBuy)
                setComboIndex(kAction, 0);
            SetFormReady(true);
            if (v.hideForm) {
                OnCancel();
                return;
            }
            if (v.focusId)
                focus(v.focusId, v.selectText);
            else
                activateWindow();
            return;
        }
        // The values the checks settled are kept on the form. UpdateOrderInfo and UpdateResponse
        // read them once the reply comes.
        m_cSide = v.side;
        m_bSor = v.sorFlag;
        m_OrderData = v.data;
        m_OrderInfo = v.info;
        m_strClient = in.account;
        if (checked(kTrailing)) {
            // A nonzero result from sendTsloOrder means nothing was sent, so the form is freed
            // here. Otherwise the trailing request keeps it busy.
            if (sendTsloOrder(ctx.security, trailingPrompts.confirmDue) != 0) {
                SetFormReady(true);
                activateWindow();
            }
            return;
        }

        OrderRequestContext rc;
        rc.mode = m_nMode;
        rc.userType = pv_user_info.user_type;
        rc.userId = FixedTextView(pv_user_info.user_id);
        rc.environment = DeviceId();
        const OrderRequest request = BuildOrderRequest(m_OrderData, ctx.security, rc);
        // A code of 0 means there is no request to send. Either that or a refusal from Place_Order
        // leaves the form free.
        if (request.code == 0 || Place_Order(request.code, request.text, m_OrderData.description, m_cSide) != 0) {
            // Nothing was sent (the mark modes, or a refused request): the form is free again.
            SetFormReady(true);
            activateWindow();
        }
        WriteLog(3, "Exit CDlgOrderFormExp::OnOk");
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::OnOk");
        SetFormReady(true);
    }
}

// Sends one order on the worker thread and returns 0 once it has started, or -1 when nothing was
// sent.
int CDlgOrderFormExp::Place_Order(int code, const std::string& text, const std::string& line, char side)
{
    int step = 0;
    try {
        // The terminal may have locked, or the program begun to end, while
        // the order's confirmation waited: nothing is sent then.
        if (RefuseWhileLocked("Place Order."))
            return -1;
        // The request number is only read here. It is taken further down once the length check has
        // passed, so a refused request uses no number.
        const std::string suffix = formatText("&AClient=N&OrdReqNo=%d", PeekOrderRequestNumber());
        if (text.size() + suffix.size() > kMaxOrderRequestText) {
            WriteLog(0, "Order request too long (" + std::to_string(text.size() + suffix.size()) + " characters)");
            MsgBoxOk("Order request too long. Order not placed.");
            return -1;
        }
        step = 1;
        // Writes the order's line to the message bar, marked with '+' for a buy and '-' for a
        // sell.
        OrderUserMessage(1, side == 'B' ? '+' : '-', line);
        OrderRequestJob job;
        job.code = code;
        const int number = TakeOrderRequestNumber();
        job.text = text + formatText("&AClient=N&OrdReqNo=%d", number);
        job.encrypt = pv_user_info.encrypt;
        job.sor = m_bSor;
        job.mode = m_nMode;
        job.tslKind = static_cast<short>(m_nTslKind);
        job.info = m_OrderInfo;
        job.flight = std::make_shared<OrderFlight>();
        WriteLog(0, formatText("Order Ref No :%d", number));
        step = 2;
        // The mode sent is kept apart from m_nMode, because UpdateResponse must act on the order
        // that was sent even after the form is set up again.
        m_nSentMode = m_nMode;
        // The thread of the last request is collected before a new one is started in its place.
        WaitForRequest();
        QPointer<CDlgOrderFormExp> self(this);
        OrderRequestCallbacks cb;
        // Each callback holds only a QPointer to the form, so a reply that arrives after the form
        // is deleted changes nothing.
        cb.updateResponse = [self](double orderNo, const std::string& message) {
            if (self)
                self->UpdateResponse(orderNo, message);
        };
        cb.updateOrderInfo = [self](int qty, double price, double orderNo) {
            if (self)
                self->UpdateOrderInfo(qty, price, orderNo);
        };
        cb.stateUnknown = [flight = job.flight] {
            // The book shows what the server holds now, the order included if
            // it was taken; not while the terminal closes.
            if (COrderViewEx* book = g_pOrderViewEx; book && !flight->closing.load())
                book->OnOrderRefresh();
        };
        // Frees the form when the request ends and applies a held OK again, so a cancel just sent,
        // or a modify whose quantity changed, cannot be sent a second time.
        cb.finished = [self] {
            if (!self)
                return;
            self->SetFormReady(true);
            if (self->m_bHoldOk) {
                self->enable(kOk, false);
                self->m_bReady = false;
            }
        };
        std::shared_ptr<OrderFlight> flight = job.flight;
        startWorker(std::move(flight), line,
                    [job = std::move(job), cb = std::move(cb)] { OrderRequestThread(job, cb); });
        // An order is cancelled once: whatever the reply, a second OK would
        // send a second cancel for it (or one for an order already gone).
        if (m_nMode == 3)
            m_bHoldOk = true;
        step = 3;
        // A new order leaves the form clear for the next one. A modify keeps
        // the values it sent in view: a quantity of 0 there would be a
        // modify ready to send that nobody asked for.
        if (m_nMode != 2) {
            const OrderSecurity sec = security();
            if (sec.inLots())
                setText(kLots, "0");
            else
                setText(kQuantity, "0");
        }
        return 0;
    } catch (...) {
        WriteLog(0, formatText("Exception at Place_Order() on line no %d", step));
        SetFormReady(true);
        // If the thread already started, the order is out, so 0 keeps OnOk from treating it as
        // unsent.
        return m_worker.joinable() ? 0 : -1;
    }
}

// Builds the stored record of a new order from the form's values and the filled quantity. The
// price arrives in paise and is divided by 100, so 12345 becomes 123.45, and 0 stays 0.
void CDlgOrderFormExp::UpdateOrderInfo(int filledQty, double pricePaise, double orderNo)
{
    try {
        ClientInfo* client = ActiveClientEntry();
        if (!client)
            return;
        const OrderSecurity sec = security();
        OrderInfo info;
        CopyFixedText(info.client_code, m_strClient);
        CopyFixedText(info.user_id, FixedTextView(pv_user_info.user_id));
        info.token = sec.token;
        info.sec_index = m_nSecIdx;
        CopyFixedText(info.buy_sell, std::string(1, m_cSide));
        CopyFixedText(info.exchange, sec.exchange);
        info.total_qty = filledQty;
        info.open_qty = filledQty;
        info.price = pricePaise != 0 ? pricePaise / 100 : 0;
        info.order_mark = m_nOrderMark;
        CopyFixedText(info.mark_name, m_bSor ? std::string("SOR") : text(kOrderMark));
        CopyFixedText(info.status, "NEWF");
        // The new record's index is the next free one: the number of orders stored for the client
        // now.
        info.store_index = StoredOrderCount(client);
        info.side = m_cSide;
        info.sor = m_bSor ? 1 : 0;
        m_OrderInfo = info;
        // Passes an empty reply so no box is shown for this update.
        UpdateResponse(orderNo, {});
    } catch (...) {
        WriteLog(0, "Exception in CDlgOrderFormExp::UpdateOrderInfo");
    }
}

// Applies a reply to the open form. It does nothing once the form has been cancelled or closed,
// because m_bInitialised is cleared then.
void CDlgOrderFormExp::UpdateResponse(double orderNo, const std::string& replyText)
{
    try {
        if (!m_bInitialised)
            return;
        ClientInfo* client = ActiveClientEntry();
        if (!client)
            return;
        // A plain new order (not trailing) that received a number is added to the open order book.
        // This happens only when the book shows all clients or this order's client.
        if (m_nSentMode == 1 && orderNo > 0 && m_nTslKind < 1) {
            OrderBookLink* book = CurrentOrderBookLink();
            const std::string code(FixedTextView(m_OrderInfo.client_code));
            if (book && book->isOpen() && (book->clientFilter().empty() || book->clientFilter() == code)) {
                OrderInfo info = m_OrderInfo;
                info.order_no = orderNo;
                info.contract_valid = -1;
                info.store_index = StoredOrderCount(client);
                FillOrderReport(client, 2, 0, {}, &info);
            }
        }
        // After a modify, OK is held when the amount box no longer equals the open quantity kept
        // at opening. Example: open 150 with a market lot of 50 keeps 3 lots; a box of 3 leaves OK
        // free, a box of 4 holds it.
        if (m_nSentMode == 2 && orderNo > 0) {
            const OrderSecurity sec = security();
            const int nowQty = static_cast<int>(BoxWholeNumber(text(sec.inLots() ? kLots : kQuantity)).value_or(0));
            const int kept = sec.inLots() && !sec.currency && !sec.commodity && sec.marketLot > 0
                ? m_nOpenQty / sec.marketLot
                : m_nOpenQty;
            m_bHoldOk = nowQty != kept;
        }
        // The reply's text is shown only when there is one and the order-success switch is on.
        if (!replyText.empty() && g_AppSettings.order_success_switch)
            MsgBoxUpdateResponse(replyText);
        focus(kOk);
    } catch (...) {
        WriteLog(0, "Error in catch at UpdateResponse()");
    }
}

// Registers the form service and routes order messages to the main frame's message bar. Messages
// are only logged while the main frame does not exist.
void InstallOrderEntry()
{
    SetOrderFormService(&dlg_order_form_exp_detail::g_service);
    SetOrderMessageSink([](int kind, char side, const std::string& text) {
        if (CMainFrame* frame = CMainFrame::Instance())
            frame->SetUserMessage(kind, side, text);
        else
            WriteLog(3, "Message bar not available : " + text);
    });
}

void UninstallOrderEntry()
{
    // The service is withdrawn first, so no new form can be opened while the current one is
    // destroyed.
    SetOrderFormService(nullptr);
    // Before the message bar goes: an order in flight is named there.
    CDlgOrderFormExp::DestroyInstance();
    SetOrderMessageSink({});
}
