// The order form's trailing stop-loss panel: expanding and collapsing it,
// the trailing trigger that follows the spread, the panel filled from a
// record of the trailing book, and the request 121, 122 or 123 sent on the
// form's worker while the form is busy; the reply is shown on the UI thread.
#include "orders/CDlgOrderFormExp.h"

#include "app/base/ActivityStamp.h"

#include "server/InternetErrors.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "orders/CTsloOrderView.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderFormIds.h"
#include "orders/OrderFormRules.h"
#include "orders/OrderMessages.h"
#include "orders/OrderReply.h"
#include "orders/OrderRequestThread.h"
#include "orders/OrderValidation.h"
#include "orders/TsloOrder.h"
#include "orders/TsloOrderBook.h"
#include "server/RequestServer.h"
#include "server/ServerRequests.h"
#include "app/base/ConfigFile.h"
#include "frame/OrderFormLinks.h"
#include "orders/WebLinkPages.h"

#include "pf/clock.h"
#include "pf/number_text.h"
#include "ui/ui_thread.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace dlg_order_form_tslo_detail {
namespace {

using namespace orderform;

// The trailing panel's controls, shown and hidden together by showTsloPanel. The research call's
// lot label and terms link are handled separately.
constexpr int kPanelIds[] = {kTrailLabel, kTrailHelp,   kSpreadLabel,  kSpread,      kTslTriggerLabel, kTslTrigger,
                             kTrailAtLabel, kMarketRadio, kWhenRadio,   kWhenPrice,   kBookProfit,      kBpPriceLabel,
                             kBpPrice,    kBpDisclosedLabel, kBpDisclosed, kAutoSquareOff};

double toDouble(const std::string& s) { return pf::c_strtod(s.c_str(), nullptr); }

// Strips spaces and tabs from both ends; a blank string gives empty.
std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// True when s equals one of the listed codes exactly. It is used for the record statuses and the
// security series.
bool isOneOf(std::string_view s, std::initializer_list<std::string_view> list)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Runs a handler when a control is left by Tab (a click elsewhere is the
// user's own choice of where to go).
class TabOutFilter final : public QObject {
public:
    // The filter is a child of the object passed in, so it is deleted with that object.
    TabOutFilter(QObject* parent, std::function<void()> handler) : QObject(parent), m_handler(std::move(handler)) {}

protected:
    // Acts only on a focus loss caused by Tab or Shift+Tab; a click elsewhere runs nothing.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut && m_handler) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // The handler is queued rather than run inside the focus change. It therefore runs
            // after focus has reached the next control, and it may move focus again.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                QMetaObject::invokeMethod(this, [h = m_handler] { h(); }, Qt::QueuedConnection);
        }
        // The event is always passed on, so the watched control still handles its own focus loss.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};

// Builds the help tooltip. For trailSide 'B' it speaks of protecting a SELL position with a BUY
// order. An existing order (modify or cancel) is called a "stoploss order" rather than a "trailing
// stoploss order". Two fixed paragraphs on the spread and the trigger follow.
std::string helpText(char trailSide, bool existing)
{
    const char* kind = existing ? "stoploss order" : "trailing stoploss order";
    const std::string first =
        trailSide == 'B'
            ? formatText("You can limit the loss on the SELL position by placing a BUY %s.", kind)
            : formatText("You can limit the loss on the BUY position by placing a SELL %s.", kind);
    return first + "\n\nThe spread is the distance in rupees the trigger price keeps from the market price; the "
                   "trigger follows the market only in your favour.\n\nWhen the market reaches the trigger price "
                   "the order goes to the exchange at market rate.";
}

} // namespace
} // namespace dlg_order_form_tslo_detail

using namespace orderform;

// Connects the panel's controls to their handlers, along with the account, exchange, price,
// charges, order mark, NSE/BSE, SOR, AMO and order type controls. It ends with the panel hidden.
void CDlgOrderFormExp::wireTsloPanel()
{
    onClick(kTrailing, [this] { OnAfterExpand(); });
    onClick(kBookProfit, [this] { onBookProfitClicked(); });
    // Trailing at market turns the when-price off and sets it to "0" before the trigger is
    // recomputed, so that price no longer feeds the trigger base.
    onClick(kMarketRadio, [this] {
        enable(kWhenPrice, false);
        setText(kWhenPrice, "0");
        UpdateTrailingTrigger();
    });
    onClick(kWhenRadio, [this] {
        enable(kWhenPrice, true);
        UpdateTrailingTrigger();
    });
    onClick(kTrailHelp, [this] { setTrailLabels(); });
    // Every spread edit is logged with the box's number text and moves the trailing trigger.
    onChanged(kSpread, [this] {
        WriteLog(0, "Spread " + BoxNumberText(text(kSpread)));
        UpdateTrailingTrigger();
    });
    onChanged(kWhenPrice, [this] { UpdateTrailingTrigger(); });
    // A price edit moves the trailing trigger only while the trailing box is checked.
    onChanged(kPrice, [this] {
        if (checked(kTrailing))
            UpdateTrailingTrigger();
    });
    // The account, exchange and price boxes run their handlers only when left by Tab. Each filter
    // is a child of the form.
    if (QWidget* account = control(kAccount))
        account->installEventFilter(new dlg_order_form_tslo_detail::TabOutFilter(this, [this] { OnKillfocusAccount(); }));
    if (QWidget* exchange = control(kExchange))
        exchange->installEventFilter(new dlg_order_form_tslo_detail::TabOutFilter(this, [this] { OnCbnKillfocusCmbExch(); }));
    onClick(kCharges, [this] { OnBnClickedBtnEstmtedCharges(); });
    // QComboBox::activated fires only on the user's choice. A setComboIndex from code does not run
    // the order mark handler.
    if (auto* marks = qobject_cast<QComboBox*>(control(kOrderMark)))
        connect(marks, &QComboBox::activated, this, [this] { OnCbnSelchangeOrderMark(); });
    if (QWidget* price = control(kPrice))
        price->installEventFilter(new dlg_order_form_tslo_detail::TabOutFilter(this, [this] { OnKillfocusPrice(); }));
    onClick(kNseRadio, [this] { OnRadioExchange(true); });
    onClick(kBseRadio, [this] { OnRadioExchange(false); });
    // SOR, AMO and the order type all rerun the same routing rules.
    onClick(kSor, [this] { applySorRules(); });
    onClick(kAmo, [this] { applySorRules(); });
    onChanged(kOrderType, [this] { applySorRules(); });
    if (QWidget* box = control(kAutoSquareOff))
        box->setToolTip("Auto Square off will be triggered only if first leg of the order is completely executed.");
    if (QWidget* terms = control(kTermsLink))
        terms->setToolTip(QStringLiteral("View Terms and Conditions"));
    onClick(kTermsLink, [this] { OpenWebLinkPage("Terms and Conditions", dlg_order_form_tslo_detail::trimmed(text(kAccount))); });
    showTsloPanel(false);
}

// Shows or hides every panel control and keeps the research call's label and terms link hidden.
// fillMorrowpick shows those two afterwards. The form is then resized to fit what is visible.
void CDlgOrderFormExp::showTsloPanel(bool on)
{
    for (int id : dlg_order_form_tslo_detail::kPanelIds)
        showControl(id, on);
    // A research call's own controls; fillMorrowpick shows them.
    showControl(kCallLotLabel, false);
    showControl(kTermsLink, false);
    // The form grows to hold the panel and shrinks back without it.
    int bottom = 0;
    // The height follows the lowest visible direct child plus 8 pixels, and the width is kept. A
    // lowest bottom edge at 412 gives a height of 420.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            bottom = std::max(bottom, w->geometry().bottom());
    // With no visible child the form keeps its size.
    if (bottom > 0)
        resize(width(), bottom + 8);
}

// Any trail side other than 'B' is labelled Sell, including ' '. Kind 5 gets the Morrowpick title
// and a short tooltip instead of the trailing help text.
void CDlgOrderFormExp::setTrailLabels()
{
    const bool sell = m_cTrailSide != 'B';
    if (m_nTslKind == 5) {
        setText(kTrailLabel, sell ? "Morrowpick (Sell)" : "Morrowpick (Buy)");
        setText(kBookProfit, sell ? "Book Profit (Sell)" : "Book Profit (Buy)");
        if (QWidget* help = control(kTrailHelp))
            help->setToolTip(QStringLiteral("Morrowpick order."));
        return;
    }
    setText(kTrailLabel, sell ? "Trailing Stoploss (Sell)" : "Trailing Stoploss (Buy)");
    setText(kBookProfit, sell ? "Book Profit (Sell)" : "Book Profit (Buy)");
    // The help speaks of an existing order in modes 2 and 3.
    if (QWidget* help = control(kTrailHelp))
        help->setToolTip(QString::fromStdString(dlg_order_form_tslo_detail::helpText(m_cTrailSide, m_nMode == 2 || m_nMode == 3)));
}

// Recomputes the trail side only for requested modes 1 and 15, both taken as a new order (1). The
// labels and trigger follow the new side.
void CDlgOrderFormExp::onTrailSideChanged()
{
    if (m_nReqMode == 1 || m_nReqMode == 15) {
        m_cTrailSide = TsloTrailSideOnExpand(m_cSide, 1);
        setTrailLabels();
        UpdateTrailingTrigger();
    }
}

// Checking book profit turns on its price and disclosed boxes; the disclosed box stays off for an
// NN derivative. Unchecking it empties both boxes. The kind is then adjusted with
// TsloKindWithBookProfit.
void CDlgOrderFormExp::onBookProfitClicked()
{
    const bool on = checked(kBookProfit);
    const OrderSecurity sec = security();
    enable(kBpPrice, on);
    enable(kBpDisclosed, on && !(sec.derivative == 1 && sec.exchange == "NN"));
    if (!on) {
        setText(kBpPrice, "");
        setText(kBpDisclosed, "");
    }
    m_nTslKind = TsloKindWithBookProfit(m_nTslKind, on);
}

// Runs when the trailing box is toggled. Unchecked: the kind becomes 0, the panel hides and the
// square-off captions come back. Checked: a new order must be Normal and GFD, then the kind, trail
// side, captions and panel controls are set for the requested mode.
void CDlgOrderFormExp::OnAfterExpand()
{
    try {
        // Requested modes 7, 8 and 14 are the square-off ones, which have their own captions.
        const bool squareOff = m_nReqMode == 7 || m_nReqMode == 8 || m_nReqMode == 14;
        if (!checked(kTrailing)) {
            m_nTslKind = 0;
            showTsloPanel(false);
            if (m_nReqMode == 8)
                setCaptions("Place Normal Order Form", "Place Normal Order");
            else if (m_nReqMode == 7 || m_nReqMode == 14)
                setCaptions("Square-Off Order Form", "Square-Off Order");
            return;
        }
        if (m_nMode == 1) {
            const std::string mark = comboIndex(kOrderMark) >= 0 ? text(kOrderMark) : std::string();
            const std::string type = comboIndex(kOrderType) >= 0 ? text(kOrderType) : std::string();
            // The refusal names the mark when it is not Normal, otherwise the order type. With
            // mark Normal and a type other than GFD, the message quotes the type.
            const std::string& bad = mark != "Normal" ? mark : type;
            if (mark != "Normal" || type != "GFD") {
                MsgBoxOk(formatText("Cannot place %s as TSLO Order.", bad.c_str()));
                setChecked(kTrailing, false);
                showTsloPanel(false);
                return;
            }
        }
        // A kind of -1 (none yet) is taken as 0 before it is derived for the requested mode.
        m_nTslKind = TsloKindOnExpand(m_nTslKind < 0 ? 0 : m_nTslKind, m_nReqMode);
        // Requested mode 15 trails like a new order (mode 1).
        m_cTrailSide = TsloTrailSideOnExpand(m_cSide, m_nReqMode == 15 ? 1 : m_nReqMode);
        if (squareOff) {
            // A square-off starts trailing at market, so its when-price is "0".
            setText(kWhenPrice, "0");
            if (m_nReqMode == 8)
                setCaptions("Place TSLO Order Form", "Place TSLO Order");
            else
                setCaptions("Square-Off TSLO Order Form", "Square-Off TSLO Order");
        }
        showTsloPanel(true);
        // These controls are turned on again because the form is reused, and a record filled by
        // SetTsloOrderData leaves them disabled.
        for (int id : {kSpread, kMarketRadio, kWhenRadio, kBookProfit, kAutoSquareOff})
            enable(id, true);
        // When neither trail-at radio is set, market is chosen.
        if (!checked(kMarketRadio) && !checked(kWhenRadio))
            setChecked(kMarketRadio, true);
        enable(kWhenPrice, checked(kWhenRadio));
        // Book profit is checked for kinds 2 and 4, the same rule SetTsloOrderData applies to a
        // record.
        setChecked(kBookProfit, m_nTslKind == 2 || m_nTslKind == 4);
        enable(kBpPrice, checked(kBookProfit));
        enable(kBpDisclosed, checked(kBookProfit));
        setTrailLabels();
        UpdateTrailingTrigger();
    } catch (...) {
        // An exception is only logged; the panel stays as far as it had been set.
        WriteLog(0, "Exception in OnAfterExpand at 0");
    }
}

// The trigger is computed from a base picked by TsloTriggerBase. That base depends on whether the
// leg already trails, the when-price, the kind, the order price and the last price, which is held
// in paise and so divided by 100. A negative trigger empties the box, and a currency shows four
// decimals.
void CDlgOrderFormExp::UpdateTrailingTrigger()
{
    // A research call's trigger is the call's own.
    if (!checked(kTrailing) || m_nTslKind == 5)
        return;
    const OrderSecurity sec = security();
    const double last = sec.ltp / 100.0;
    const double spread = BoxFigure(text(kSpread)).value_or(0);
    const double base = TsloTriggerBase(m_bTsloLegTrails, checked(kWhenRadio), BoxFigure(text(kWhenPrice)).value_or(0),
                                        m_nTslKind, BoxFigure(text(kPrice)).value_or(0), last);
    const double trigger = TsloTrailingTrigger(m_cTrailSide, spread, base, last);
    setText(kTslTrigger, trigger < 0 ? std::string() : formatText(sec.currency ? "%.4lf" : "%.2lf", trigger));
}

// Handles Up/Down for the spread and book-profit price boxes only. True means the key was taken,
// even when the value could not rise. False means another box or a disabled one.
bool CDlgOrderFormExp::stepTsloSpin(int id, int direction)
{
    if ((id != kSpread && id != kBpPrice) || !isEnabled(id))
        return false;
    const OrderSecurity sec = security();
    // The spread steps by the tick, and by a whole rupee once the key has
    // been held for 3 s; both boxes stop at the Order Value Limit.
    double step = sec.tickRupees();
    if (id == kSpread && m_spreadHold.press(direction, pf::clock().steadyMillis()))
        step = 1.0;
    const double v = BoxFigure(text(id)).value_or(0);
    const double next = PriceSpinStep(v, direction, step, OrderValueLimit());
    // At the Order Value Limit going up, the typed value stays, but the key is still reported as
    // taken.
    if (next == v && direction > 0)
        return true;
    setText(id, formatText(sec.currency ? "%.4lf" : "%.2lf", next));
    return true;
}

// Fills the panel for a new trailing order (action 1) or from a book record for a modify (2) or
// cancel (3). The step counter records how far the method got, for the exception log. The return
// is 0 when filled and -1 when refused or failed.
int CDlgOrderFormExp::SetTsloOrderData(int action, int index, char side)
{
    int step = 0;
    try {
        WriteLog(0, "Entry : CDlgOrderFormExp::SetTsloOrderData");
        // The panel opens before the client check, so a refusal leaves it open.
        setChecked(kTrailing, true);
        showTsloPanel(true);
        ClientInfo* client = ActiveClientEntry();
        if (!client) {
            MsgBoxStyle("Error : Unable to get active client detail", MsgIconError);
            return -1;
        }
        step = 1;
        // A new research call (kind 5) takes its values from the call's fields instead of the
        // trailing boxes.
        if (action == 1 && m_nTslKind == 5) {
            fillMorrowpick(side);
            WriteLog(0, "Exit : CDlgOrderFormExp::SetTsloOrderData");
            return 0;
        }
        // These boxes are shown again because an earlier research call on the reused form hides
        // them.
        for (int id : {kSpreadLabel, kSpread, kTrailAtLabel, kMarketRadio, kWhenRadio, kWhenPrice})
            showControl(id, true);
        if (action == 1) {
            // For a new order the trail side comes from the order's side and the requested mode,
            // with 15 taken as 1.
            m_cTrailSide = TsloTrailSideOnExpand(side, m_nReqMode == 15 ? 1 : m_nReqMode);
            if (!checked(kMarketRadio) && !checked(kWhenRadio))
                setChecked(kMarketRadio, true);
            enable(kWhenPrice, checked(kWhenRadio));
            setChecked(kBookProfit, m_nTslKind == 2 || m_nTslKind == 4);
            enable(kBpPrice, checked(kBookProfit));
            enable(kBpDisclosed, checked(kBookProfit));
            setTrailLabels();
            UpdateTrailingTrigger();
            WriteLog(0, "Exit : CDlgOrderFormExp::SetTsloOrderData");
            return 0;
        }
        step = 2;
        // The book of the client whose order the user chose (the form's
        // client), which may not be the active client's.
        const std::string bookClient = m_strClient.empty() ? std::string(FixedTextView(client->client_code)) : m_strClient;
        const auto book = TsloBookOf(bookClient);
        // TsloFormRecord maps the chosen index to the record used for this action. With no book,
        // or no such record, the user is asked for a valid order.
        const int at = book ? TsloFormRecord(*book, index, action) : -1;
        if (at < 0) {
            MsgBoxOk("Please select a valid TSLO order");
            return -1;
        }
        const TsloOrderInfo& r = (*book)[at];
        const TsloOrderInfo* leg2 = nullptr;
        // When the next record is leg 2 of the same special order, the trailing values come from
        // it. Otherwise they come from the chosen record itself.
        if (static_cast<size_t>(at) + 1 < book->size() && (*book)[at + 1].leg == 2
            && (*book)[at + 1].special_order_no == r.special_order_no)
            leg2 = &(*book)[at + 1];
        const TsloOrderInfo& trailing = leg2 ? *leg2 : r;
        step = 3;
        // The security is looked up by the record's token and exchange. setSecurityIndex keeps
        // what identifies it, so a master reload can find it again.
        const int secIndex = OrderSearchToken(r.token, std::string(FixedTextView(r.exchange)));
        setSecurityIndex(secIndex);
        const OrderSecurity sec = security();
        if (!sec.valid()) {
            MsgBoxOk("Security of the TSLO order is not present");
            return -1;
        }
        writeSecurityText(sec.displayKey);
        const std::string exchangeName = TsloExchangeName(FixedTextView(r.exchange));
        const std::vector<std::string> names = comboItems(kExchange);
        const auto it = std::find(names.begin(), names.end(), exchangeName);
        // An exchange name not in the list leaves the list with no choice.
        setComboIndex(kExchange, it == names.end() ? -1 : static_cast<int>(it - names.begin()));
        // Any side other than 'S' reads as a buy, while the trail side reads as a sell unless it
        // is 'B'.
        m_cSide = r.side() == 'S' ? 'S' : 'B';
        setComboIndex(kAction, m_cSide == 'B' ? 0 : 1);
        m_cTrailSide = trailing.side() == 'B' ? 'B' : 'S';
        m_nTslKind = r.kind;
        m_nTsloOrderNo = r.special_order_no;
        m_nTsloFirstLegTraded = r.traded_qty;
        // True only for a trailing leg in status "TRL". It changes the base the trailing trigger
        // is computed from.
        m_bTsloLegTrails = std::string_view(trailing.status) == "TRL";
        const char* fmt = sec.currency ? "%.4lf" : "%.2lf";
        // Negative record values, which mean none, show as "0".
        auto shown = [fmt](double v) { return v < 0 ? std::string("0") : formatText(fmt, v); };
        step = 4;
        // What is left of the entry leg while it can still be modified; once
        // it has traded, only the trailing leg is modified, for the order's
        // whole quantity.
        const bool entryOpen = dlg_order_form_tslo_detail::isOneOf(r.status, {"OPN", "OPF", "ACTIVE"});
        // A modify whose entry leg is still open takes what is left of it: order 100 with 40
        // traded shows 60. A cancel, or an entry leg no longer open, shows the whole 100.
        const int qty = action == 2 && entryOpen ? r.order_qty - r.traded_qty : r.order_qty;
        // For a lot-traded contract that is neither currency nor commodity, the lots are the
        // quantity over the market lot. 150 with a lot of 50 shows 3 lots; any remainder is
        // dropped by the integer division.
        if (sec.inLots() && !sec.currency && !sec.commodity && sec.marketLot > 0) {
            setText(kLots, std::to_string(qty / sec.marketLot));
            setText(kQuantity, std::to_string(qty));
        } else if (sec.inLots()) {
            setText(kLots, std::to_string(qty));
            setText(kQuantity, std::to_string(qty));
        } else {
            // A share has no lots: its box is blank, as on the order form.
            setText(kLots, " ");
            setText(kQuantity, std::to_string(qty));
        }
        setText(kPrice, shown(r.price));
        setText(kTrigger, "0");
        setText(kDisclosed, r.disclosed < 0 ? "0" : std::to_string(r.disclosed));
        // A negative spread in the record leaves the spread box blank.
        setText(kSpread, trailing.spread < 0 ? std::string() : formatText(fmt, trailing.spread));
        // A trailing-when of 0 or below means the leg trails at market.
        if (trailing.trailing_when <= 0) {
            setChecked(kMarketRadio, true);
            setChecked(kWhenRadio, false);
            setText(kWhenPrice, "0");
        } else {
            setChecked(kWhenRadio, true);
            setChecked(kMarketRadio, false);
            setText(kWhenPrice, shown(trailing.trailing_when));
        }
        setText(kTslTrigger, shown(trailing.trigger));
        // Kinds 2 and 4 carry a book profit, so only they fill the book-profit price and disclosed
        // boxes.
        const bool bookProfit = r.kind == 2 || r.kind == 4;
        setChecked(kBookProfit, bookProfit);
        setText(kBpPrice, bookProfit ? shown(trailing.price) : std::string());
        setText(kBpDisclosed, bookProfit && trailing.disclosed >= 0 ? std::to_string(trailing.disclosed) : std::string());
        // Auto square-off is checked only when the record holds 1.
        setChecked(kAutoSquareOff, r.auto_square_off == 1);
        const std::vector<std::string> types = comboItems(kOrderType);
        const auto gfd = std::find(types.begin(), types.end(), "GFD");
        // Type GFD and mark Normal are the only ones OnAfterExpand accepts for a new trailing
        // order. A list without them is left with no choice.
        setComboIndex(kOrderType, gfd == types.end() ? -1 : static_cast<int>(gfd - types.begin()));
        // The mark list is refilled before "Normal" is looked for in it.
        fillOrderMarks();
        const std::vector<std::string> marks = comboItems(kOrderMark);
        const auto normal = std::find(marks.begin(), marks.end(), "Normal");
        setComboIndex(kOrderMark, normal == marks.end() ? -1 : static_cast<int>(normal - marks.begin()));
        step = 5;
        // Every box is disabled first. A modify then turns back on only what the statuses of the
        // record's legs allow, and a cancel leaves all of them off.
        for (int id : {kAccount, kSecurity, kSearch, kExchange, kAction, kLots, kQuantity, kPrice, kTrigger, kDisclosed,
                       kOrderType, kOrderMark, kAmo, kSor, kTrailing, kSpread, kMarketRadio, kWhenRadio,
                       kWhenPrice, kBookProfit, kBpPrice, kBpDisclosed, kAutoSquareOff})
            enable(id, false);
        if (action == 3) {
            setCaptions("Cancel TSLO Order", "Cancel TSLO Order");
        } else {
            setCaptions("Modify TSLO Order", "Modify TSLO Order");
            // While the entry leg is open, its quantity, price and disclosed boxes can change. The
            // order mark can also change for kinds 3 and 4.
            if (dlg_order_form_tslo_detail::isOneOf(r.status, {"OPN", "OPF", "ACTIVE"})) {
                for (int id : {kLots, kQuantity, kPrice, kDisclosed})
                    enable(id, true);
                if (r.kind == 3 || r.kind == 4)
                    enable(kOrderMark, true);
            }
            // A trailing leg that trails, waits to trail or is active lets the spread and trail-at
            // change. The when-price follows its radio, and the book-profit price follows the
            // book-profit setting.
            if (dlg_order_form_tslo_detail::isOneOf(trailing.status, {"TRL", "WTRL", "ACTIVE"})) {
                for (int id : {kSpread, kMarketRadio, kWhenRadio})
                    enable(id, true);
                enable(kWhenPrice, checked(kWhenRadio));
                enable(kBpPrice, bookProfit);
            }
        }
        setTrailLabels();
        // A cancel puts focus on OK; a modify puts it on the spread.
        focus(action == 3 ? kOk : kSpread, action != 3);
        WriteLog(0, "Exit : CDlgOrderFormExp::SetTsloOrderData");
        return 0;
    } catch (...) {
        // The step tells which part of the filling threw.
        WriteLog(0, formatText("Exception in CDlgOrderFormExp::SetTsloOrderData on %ld", static_cast<long>(step)));
        return -1;
    }
}

// Builds the confirmation text from the order data and the checked panel. It returns true only
// when the box returns 6; any other answer sends nothing.
bool CDlgOrderFormExp::confirmTslo(const OrderSecurity& sec, const TsloPanelOutcome& panel)
{
    const bool four = sec.currency != 0;
    const char* f = four ? "%.4lf" : "%.2lf";
    const COrderData& d = m_OrderData;
    // The order data holds paise, so 12345 shows as 123.45. Zero or a negative value shows as 0.
    const auto rupees = [](double paise) { return paise > 0 ? paise / 100 : 0.0; };
    // What a box shows where the checks left no value (a cancel's boxes are
    // off): the text of the box, read as a number.
    const auto boxValue = [this](int id) {
        const double v = BoxFigure(text(id)).value_or(0);
        return v > 0 ? v : 0.0;
    };
    // A cancel sends no price: the box names the order it acts on, priced
    // as the book shows it in the boxes.
    const bool cancelling = m_nMode == 3;
    // A cancel reads its price and trigger from the boxes, since no price is sent.
    const double price = cancelling ? boxValue(kPrice) : rupees(d.price);
    const double trigger = cancelling ? boxValue(kTrigger) : rupees(d.trigger);
    // Panel values below 0 mean none, so the box's own number is shown instead.
    const double spread = panel.spread >= 0 ? panel.spread : boxValue(kSpread);
    // Only a research call takes the panel's trigger, in paise, when it is positive.
    const double stopTrigger = panel.kind == 5 && panel.trigger > 0 ? panel.trigger / 100 : boxValue(kTslTrigger);
    // The text is "MKT" unless the panel has a positive trailing-when. It is also not "MKT" when
    // the panel has none, the market radio is off and the when box holds a positive price.
    std::string trailingAt = "MKT";
    if (panel.trailingWhen > 0)
        trailingAt = formatText(f, panel.trailingWhen / 100);
    else if (panel.trailingWhen < 0 && !checked(kMarketRadio) && boxValue(kWhenPrice) > 0)
        trailingAt = formatText(f, boxValue(kWhenPrice));
    // A research call always shows its book-profit price, whether or not the box is checked.
    const bool bookProfit = checked(kBookProfit) || panel.kind == 5;
    const double bpPrice = panel.bpPrice > 0 ? panel.bpPrice / 100 : bookProfit ? boxValue(kBpPrice) : 0.0;
    const long bpDisclosed = panel.bpDisclosed > 0 ? panel.bpDisclosed
        : bookProfit                               ? static_cast<long>(boxValue(kBpDisclosed))
                                                   : 0;
    // Modes 1, 2 and 3 name the action; any other mode leaves it blank.
    const char* action = m_nMode == 1 ? "Placing New" : m_nMode == 2 ? "Modifying" : m_nMode == 3 ? "Cancelling" : "";
    const std::string client(FixedTextView(d.client_code));
    const std::string exchange(ExchangeNameOfCode(FixedTextView(d.exchange)));
    const char* side = d.side == 'B' ? "Buy" : "Sell";
    const std::string orderType = text(kOrderType);
    const std::string mark = text(kOrderMark);
    const auto n = [&](double v) { return formatText(f, v); };
    std::string body;
    // A research call's text leaves out the spread, trail-at, trigger and disclosed lines. Both
    // texts are capped at 2047 characters.
    if (panel.kind == 5) {
        body = formatTextCapped(
            2047,
            "%s Trailing Stoploss Order for\n\nClient Code\t\t\t:\t%s\nSecurity\t\t\t\t:\t%s\nExchange\t\t\t:\t%s\n"
            "Buy / Sell\t\t\t:\t%s\nQuantity  \t\t\t:\t%ld\nPrice\t\t\t\t:\t%s\nOrder Type\t\t\t:\t%s\n"
            "Order Mark\t\t\t:\tTSLO %s\nStoploss Trigger Price\t\t:\t%s\nBook Profit Price\t\t\t:\t%s\n",
            action, client.c_str(), sec.displayKey.c_str(), exchange.c_str(), side, static_cast<long>(d.quantity),
            n(price).c_str(), orderType.c_str(), mark.c_str(), n(stopTrigger).c_str(), n(bpPrice).c_str());
    } else {
        body = formatTextCapped(
            2047,
            "%s Trailing Stoploss Order for\n\nClient Code\t\t\t:\t%s\nSecurity\t\t\t\t:\t%s\nExchange\t\t\t:\t%s\n"
            "Buy / Sell\t\t\t:\t%s\nQuantity  \t\t\t:\t%ld\nPrice\t\t\t\t:\t%s\nTrigger Price\t\t\t:\t%s\n"
            "Disclose Qty\t\t\t:\t%ld\nOrder Type\t\t\t:\t%s\nOrder Mark\t\t\t:\tTSLO %s\n"
            "Trailing Stoploss Spread\t\t:\t%s\nStoploss Trigger Price\t\t:\t%s\nTrailing At\t\t\t:\t%s\n"
            "Book Profit Disc. Qty\t\t:\t%ld\nBook Profit Price\t\t\t:\t%s\n",
            action, client.c_str(), sec.displayKey.c_str(), exchange.c_str(), side, static_cast<long>(d.quantity),
            n(price).c_str(), n(trigger).c_str(), static_cast<long>(std::max(0, d.disclosed)),
            orderType.c_str(), mark.c_str(), n(spread).c_str(), n(stopTrigger).c_str(), trailingAt.c_str(), bpDisclosed,
            n(bpPrice).c_str());
    }
    // A new order in series "BE" adds the trade-for-trade note.
    if (m_nMode == 1 && sec.series == "BE")
        body += "\n\n\nPlease note that the said stock is in trade-for-trade group \nand consequently, no netting is "
                "permitted.";
    return MyMessageBox(ConfirmationBoxText(body), ConfirmationCaption(m_nMode), MsgYesNo | MsgIconQuestion) == 6;
}

// Checks the panel, writes its values into the order data, builds the request, asks for
// confirmation when the settings want one, and starts the worker. The reply is shown on the UI
// thread, which refreshes the trailing book and frees the form.
int CDlgOrderFormExp::sendTsloOrder(const OrderSecurity& sec, bool confirm)
{
    WriteLog(0, "Entry : COrderData::PlaceTsloOrder");
    TsloPanelInput p;
    p.mode = m_nMode;
    p.kind = m_nTslKind < 0 ? 0 : m_nTslKind;
    // A spread box that is hidden or disabled counts as not entered, and so does the trail-at
    // choice.
    p.spreadEnabled = isEnabled(kSpread) && isVisible(kSpread);
    p.spreadText = BoxNumberText(text(kSpread));
    p.trailAtEnabled = isEnabled(kMarketRadio) && isVisible(kMarketRadio);
    p.market = checked(kMarketRadio);
    p.whenText = BoxNumberText(text(kWhenPrice));
    p.bookProfit = checked(kBookProfit);
    p.bpDisclosedText = BoxNumberText(text(kBpDisclosed));
    p.bpPriceText = BoxNumberText(text(kBpPrice));
    p.triggerText = BoxNumberText(text(kTslTrigger));
    p.ltpPaise = sec.ltp;
    // The position the book profit closes: the order's own for an order with
    // an entry, the one the trailing leg protects otherwise.
    p.entrySide = m_cTrailSide == 'S' ? 'B' : m_cTrailSide == 'B' ? 'S' : ' ';
    p.orderPricePaise = m_OrderData.price;
    // A failed check carries the message, whether to show it as an info box, and the box to focus.
    // Nothing is sent.
    const TsloPanelOutcome c = CheckTsloPanel(p);
    if (!c.message.empty()) {
        if (c.infoBox)
            MsgBoxInfo(c.message);
        else
            MsgBoxOk(c.message);
        focus(c.focusId, true);
        return -1;
    }
    // The checked kind replaces the form's kind before it is written into the order data.
    m_nTslKind = c.kind;
    COrderData& d = m_OrderData;
    d.trailing_type = static_cast<short>(c.kind);
    d.trailing_side = m_cTrailSide;
    d.spread = c.spread;
    d.trailing_when = c.trailingWhen;
    d.bp_price = c.bpPrice;
    d.bp_disclosed = c.bpDisclosed;
    // Only a research call sends the panel's trigger; other kinds keep the order's own.
    if (c.kind == 5)
        d.trigger = c.trigger;
    // In the square-off modes, kinds up to 4 send price, trigger and disclosed as -1.
    if ((m_nReqMode == 7 || m_nReqMode == 8 || m_nReqMode == 14) && c.kind <= 4) {
        d.price = -1;
        d.trigger = -1;
        d.disclosed = -1;
    }
    // The value is 2 when the auto square-off box is hidden; otherwise it is 1 for checked and 0
    // for unchecked.
    d.auto_square_off = static_cast<short>(isVisible(kAutoSquareOff) ? (checked(kAutoSquareOff) ? 1 : 0) : 2);
    d.trailing_order_no = m_nTsloOrderNo;
    d.first_leg_traded = m_nTsloFirstLegTraded;
    TsloRequestContext rc;
    rc.mode = m_nMode;
    rc.userType = pv_user_info.user_type;
    rc.userId = FixedTextView(pv_user_info.user_id);
    rc.infoText = GetInfoText();
    const TsloRequest request = BuildTsloRequest(d, sec, rc);
    // A request code of 0 means none was built, so nothing is sent and no message is shown here.
    if (request.code == 0)
        return -1;
    // The confirmation comes after the request is built, so it shows the checked values. A No
    // sends nothing.
    if (confirm && !confirmTslo(sec, c))
        return -1;
    // The terminal may have locked, or the program begun to end, while the
    // confirmation waited.
    if (RefuseWhileLocked("Place Order."))
        return -1;
    // The line names what is sent: a modify or a cancel is no new order.
    d.description = m_nMode == 2 ? std::string("Modifying TSLO Order")
        : m_nMode == 3           ? std::string("Cancelling TSLO Order")
        : d.description.empty()  ? std::string("Placing TSLO Order")
                                 : d.description;
    // The order line goes to the message bar before the worker starts: '+' for a buy and '-' for a
    // sell.
    OrderUserMessage(1, m_cSide == 'B' ? '+' : '-', d.description);
    // Any thread of the last request ends before m_worker is started again.
    WaitForRequest();
    // The mode of the order now in flight is kept apart from m_nMode, which the form may change
    // later.
    m_nSentMode = m_nMode;
    QPointer<CDlgOrderFormExp> self(this);
    const int encrypt = pv_user_info.encrypt;
    auto flight = std::make_shared<OrderFlight>();
    // The description is passed to startWorker as the order line of this request, which the header
    // keeps in m_strFlightLine.
    startWorker(flight, d.description, [self, request, encrypt, flight] {
        int status = 0;
        std::string reply;
        long length = 0;
        try {
            // An exception while sending counts as status -1.
            status = RequestServer(encrypt, request.code, request.text, reply, length, &flight->cancel);
        } catch (...) {
            WriteLog(0, "Exception Occurred in COrderData::PlaceTsloOrder at line no 3");
            status = -1;
        }
        // The outcome reaches the log also when the form (or the program)
        // has gone before the reply is shown.
        WriteLog(0, formatTextCapped(255, "TSLO request [%d] status %d, reply <%s>", request.code, status,
                                     reply.substr(0, 120).c_str()));
        // A reply whose length is below 1 becomes empty, which is shown as no response.
        ui::UiThread::post([self, request, status, flight, reply = length < 1 ? std::string() : reply] {
            // A form going away names the order itself: no box now.
            if (!self || flight->closing.load())
                return;
            // Marks the outcome as reported before any box opens.
            flight->reported.store(true);
            // Quantities go back to 0 after an incomplete, refused or accepted reply. A transport
            // failure or an invalid reply keeps them.
            auto resetQuantities = [&self] {
                self->setText(kQuantity, "0");
                self->setText(kLots, "0");
            };
            // A failed status that RequestWasSent says may have reached the server is reported as
            // of unknown state. Otherwise 407 is a proxy failure, and any other status gets the
            // internet error text.
            if (status != 200) {
                // The request may have reached the broker: say so rather than
                // invite placing it again.
                const std::string text =
                    RequestWasSent(status) ? OrderStateUnknownText(status)
                    : status == 407        ? std::string("Proxy Authentication Failed")
                                           : InternetErrorText(status);
                MsgBoxOk(text);
            } else if (reply.empty()) {
                MsgBoxOk("No response received from server");
            } else {
                const TsloReply r = ParseTsloReply(request.code, reply);
                switch (r.kind) {
                case TsloReply::Kind::Incomplete:
                    // Whether the order went out is unknown: the user hears of it.
                    WriteLog(0, "Incomplete TSLO response [" + reply + "]");
                    OrderUserMessage(1, ' ', "Invalid response received from server");
                    resetQuantities();
                    break;
                case TsloReply::Kind::Invalid: MsgBoxOk(r.message); break;
                // A refusal clears the trailing result id that TsloResultId reports.
                case TsloReply::Kind::Refused:
                    if (self)
                        self->m_OrderData.trailing_result_id = 0;
                    OrderUserMessage(1, ' ', r.message);
                    WriteLog(0, "TSLO order refused : " + r.message);
                    MyMessageBox(r.message, "Error", MsgOk | MsgIconWarning);
                    if (self)
                        resetQuantities();
                    break;
                case TsloReply::Kind::Accepted:
                    if (r.idMissing)
                        WriteLog(0, "TSLO reply without a trailing id [" + reply + "]");
                    // An accepted order's trailing id is kept for TsloResultId.
                    self->m_OrderData.trailing_result_id = r.trailingId;
                    OrderUserMessage(1, ' ', r.message);
                    MyMessageBox(r.message, "Success", MsgOk | MsgIconInformation);
                    if (self)
                        resetQuantities();
                    break;
                }
            }
            // The open trailing book shows what the server holds now: the new
            // order, the new spread, the cancelled leg, or whatever an
            // exchange of unknown outcome left.
            if (CTsloOrderView* book = CTsloOrderView::Instance())
                book->FollowOrders();
            // The form is set ready again after every reply it shows.
            if (self)
                self->SetFormReady(true);
            WriteLog(0, "Exit : COrderData::PlaceTsloOrder");
        });
    });
    return 0;
}

// Without SOR, the routed controls come back on. Disclosed is kept only for series EQ, BE, FC and
// OC, and trailing is kept off for AMO or a commodity. With SOR refused, the box is unchecked and
// the rules run again. With SOR accepted, price, trigger and disclosed become "0" and the routed
// controls are disabled.
void CDlgOrderFormExp::applySorRules()
{
    static constexpr int kRouted[] = {kPrice, kTrigger, kDisclosed, kExchange, kNseRadio, kBseRadio,
                                      kNsePrice, kBsePrice, kTrailing};
    const OrderSecurity sec = security();
    if (!checked(kSor)) {
        for (int id : kRouted)
            enable(id, true);
        enable(kDisclosed, dlg_order_form_tslo_detail::isOneOf(sec.series, {"EQ", "BE", "FC", "OC"}));
        // Without AMO and SOR the trailing panel is offered for a security
        // not traded in lots.
        enable(kTrailing, !checked(kAmo) && !sec.commodity);
        return;
    }
    bool info = true;
    const std::string refusal =
        SorRefusal(comboIndex(kOrderType) >= 0 ? text(kOrderType) : std::string(),
                   comboIndex(kOrderMark) >= 0 ? text(kOrderMark) : std::string(), checked(kAmo), &info);
    if (!refusal.empty()) {
        setChecked(kSor, false);
        if (info)
            MsgBoxInfo(refusal);
        else
            MsgBoxOk(refusal);
        SetFormReady(true);
        // SOR is unchecked by now, so this second run takes the first branch and recurses no
        // further.
        applySorRules();
        return;
    }
    for (int id : {kPrice, kTrigger, kDisclosed})
        setText(id, "0");
    for (int id : kRouted)
        enable(id, false);
}

void CDlgOrderFormExp::OnBnClickedBtnEstmtedCharges()
{
    WriteLog(0, "OnBnClickedBtnEstmtedCharges");
    // The estimated charges page is opened for the account box's trimmed text.
    OpenWebLinkPage("Estimated Charges", dlg_order_form_tslo_detail::trimmed(text(kAccount)));
}

// Finds the listing on the chosen exchange: the security itself if it is there, else the
// companion, else the same symbol found on that exchange. The list then follows and the price
// takes that listing's ask for a buy or bid for a sell.
void CDlgOrderFormExp::OnRadioExchange(bool nse)
{
    const std::string code = nse ? "NN" : "BN";
    const OrderSecurity sec = security();
    // The security itself on that exchange, else its twin: the companion the
    // form was opened with, or the listing the form switched away from.
    OrderSecurity twin = OrderSecurityAt(m_nCompanion);
    if (sec.valid() && twin.exchange != code)
        twin = OrderSecurityAt(OrderFindOnExchange(sec.symbol, code, "", true));
    const OrderSecurity& on = sec.valid() && sec.exchange == code ? sec : twin;
    // With no listing on that exchange, nothing changes.
    if (!on.valid() || on.exchange != code)
        return;
    // NSE is list entry 0 and BSE entry 1.
    setComboIndex(kExchange, nse ? 0 : 1);
    // Requested mode 8 skips the exchange-change handler.
    if (m_nReqMode != 8)
        OnCbnSelchangeCmbExch();
    const double paise = m_cSide == 'B' ? on.ask : on.bid;
    setText(kPrice, formatText("%.2lf", paise / 100));
}

// Matches the mark's name against the first segment_count entries, capped at the vector's size. A
// name not found gives -1.
int CDlgOrderFormExp::chosenMarkId() const
{
    if (comboIndex(kOrderMark) < 0)
        return -1;
    const std::string name = text(kOrderMark);
    const int n = std::min<int>(pv_user_info.segment_count, static_cast<int>(pv_user_info.segments.size()));
    for (int i = 0; i < n; ++i) {
        const ExchangeSegment& m = pv_user_info.segments[static_cast<size_t>(i)];
        if (FixedTextView(m.name) == name)
            return m.id;
    }
    return -1;
}

void CDlgOrderFormExp::showTriggerCaption()
{
    // A new buy order with mark 8 shows "Stoploss Trig (Sell)".
    const int id = chosenMarkId();
    const OrderSecurity sec = security();
    // A stop loss (5, 8) of a new order protects the opposite side; a
    // square-off or a modify names no side, nor does a currency stop loss.
    std::string label = "Trigger Price";
    if (id == 5 || id == 8) {
        if (m_nMode == 2 || m_nSquareOff != 0 || (id == 5 && sec.currency))
            label = "Stoploss Trigger";
        else
            label = m_cSide == 'B' ? "Stoploss Trig (Sell)" : "Stoploss Trig (Buy)";
    }
    setText(kTriggerLabel, label);
}

void CDlgOrderFormExp::OnCbnSelchangeOrderMark()
{
    const int id = chosenMarkId();
    const OrderSecurity sec = security();
    showTriggerCaption();
    // The other exchange is BN for NN and NN for BN; any other exchange has none, so no twin is
    // looked for.
    const std::string other = sec.exchange == "NN" ? "BN" : sec.exchange == "BN" ? "NN" : std::string();
    const bool cash = sec.valid() && !sec.inLots() && !sec.derivative && !sec.currency;
    const OrderSecurity twin = cash && !other.empty() ? OrderSecurityAt(OrderTwinOnExchange(sec, other)) : OrderSecurity{};
    // The NSE/BSE choice is offered only for mark id 0 on a cash security with a twin on the other
    // exchange.
    const bool offered = id == 0 && twin.valid();
    for (int c : {kNseRadio, kBseRadio, kNsePrice, kBsePrice, kHint})
        showControl(c, offered);
    if (offered) {
        const bool ownNse = sec.exchange == "NN";
        // Each price box shows its own listing's last price, in paise over 100, with the radio on
        // the security's own exchange.
        setText(ownNse ? kNsePrice : kBsePrice, formatText("%.2lf", sec.ltp / 100));
        setText(ownNse ? kBsePrice : kNsePrice, formatText("%.2lf", twin.ltp / 100));
        setChecked(ownNse ? kNseRadio : kBseRadio, true);
    }
}

// Works only while the trailing panel is checked and its spread box is visible and enabled.
void CDlgOrderFormExp::OnKillfocusPrice()
{
    if (!checked(kTrailing) || !isVisible(kSpread) || !isEnabled(kSpread))
        return;
    if (BoxFigure(text(kPrice)).value_or(0) > 0 && BoxFigure(text(kSpread)).value_or(0) > 0)
        UpdateTrailingTrigger();
    else
        focus(kSpread, true);
}

// Fills the panel from a research call's fields. Field 26 gives the stop-loss trigger, 25 the
// book-profit price and 28 the auto square-off choice. A field beyond the list reads as empty.
void CDlgOrderFormExp::fillMorrowpick(char side)
{
    // The research call fixes the order: its side, trigger and target; the
    // trailing fields do not apply.
    const OrderSecurity sec = security();
    m_cSide = side == 'S' ? 'S' : 'B';
    // The trailing leg takes the side opposite the call's side.
    m_cTrailSide = m_cSide == 'B' ? 'S' : 'B';
    setComboIndex(kAction, m_cSide == 'B' ? 0 : 1);
    for (int id : {kSpreadLabel, kSpread, kTrailAtLabel, kMarketRadio, kWhenRadio, kWhenPrice}) {
        showControl(id, false);
        enable(id, false);
    }
    auto field = [this](size_t i) { return i < m_list.size() ? dlg_order_form_tslo_detail::trimmed(m_list[i]) : std::string(); };
    const char* fmt = sec.currency ? "%.4lf" : "%.2lf";
    setText(kTslTrigger, formatText(fmt, dlg_order_form_tslo_detail::toDouble(field(26))));
    setText(kBpPrice, formatText(fmt, dlg_order_form_tslo_detail::toDouble(field(25))));
    setChecked(kBookProfit, true);
    for (int id : {kBookProfit, kBpPrice, kAction, kSearch, kExchange, kOrderType, kOrderMark, kAmo, kSor,
                   kTrailing})
        enable(id, false);
    enable(kBpDisclosed, true);
    // Auto square-off is shown unless field 28 is "2", and that includes a missing field.
    const bool autoSquareOff = field(28) != "2";
    showControl(kAutoSquareOff, autoSquareOff);
    enable(kAutoSquareOff, autoSquareOff);
    // The quantity defaults to one lot for a lot-traded security, otherwise to the market lot (at
    // least 1).
    if (sec.valid())
        setText(sec.inLots() ? kLots : kQuantity, sec.inLots() ? "1" : std::to_string(std::max(1, sec.marketLot)));
    setText(kCallLotLabel, sec.currency ? formatText("Lot (1 Lot = %d units)", sec.lotUnits)
                                        : formatText("Market Lot : %d", std::max(1, sec.marketLot)));
    showControl(kCallLotLabel, true);
    showControl(kTermsLink, true);
    enable(kTermsLink, true);
    const char* bs = m_cSide == 'B' ? "Buy" : "Sell";
    setCaptions(formatText("New %s Order Form : Morrowpick", bs), formatText("New %s Order", bs));
    setTrailLabels();
}

// Acts only on a visible, initialised form. Dealers (user type 'D' or 'A') with a security move on
// to the quantity box, and only for a new order. Others go to the security box when none is chosen
// (-1), and to the quantity box when one is chosen. Index -2 leaves focus where it is.
void CDlgOrderFormExp::OnKillfocusAccount()
{
    if (!m_bInitialised || !QWidget::isVisible())
        return;
    const bool dealer = pv_user_info.user_type == 'D' || pv_user_info.user_type == 'A';
    const OrderSecurity sec = security();
    const int qtyBox = sec.valid() && sec.inLots() ? kLots : kQuantity;
    if (m_nSecIdx >= 0 && dealer) {
        if (m_nMode == 1)
            focus(qtyBox, true);
        return;
    }
    if (m_nSecIdx == -1)
        focus(kSecurity);
    else if (m_nSecIdx >= 0)
        focus(qtyBox, true);
}

// Refuses leaving the exchange list only when no security is chosen (-1). A typed one that is not
// looked up yet (-2) passes. The focus goes to the security box, or to the search control when the
// box is disabled.
void CDlgOrderFormExp::OnCbnKillfocusCmbExch()
{
    if (!m_bInitialised || !QWidget::isVisible() || m_nSecIdx != -1)
        return;
    MsgBoxOk("Please Select proper Security for the Order");
    focus(isEnabled(kSecurity) ? kSecurity : kSearch);
    SetFormReady(true);
}
