/*
 * Implements the Convert Position form and the service that opens it. ShowConvertPositionForm
 * copies one position record into a query (request 420) and sends it on a worker. The reply is
 * posted to the UI thread, which creates the form if none is live and refills it through Fill.
 * ConvertPosition then sends the conversion (request 110) on another worker, and conversionDone
 * handles the outcome on the UI thread. The global dialog pointer, g_querying, the dialog's busy
 * flag and g_work are shared between these steps, so that only one query or conversion works on
 * the form at a time.
 */
#include "orders/CDlgConvertPosition.h"

// Server and order headers come before any Qt header: some of their members
// are named like Qt's keyword macros.
#include "server/ExchangeCancel.h"
#include "server/OffUiExchange.h"
#include "server/RequestServer.h"
#include "server/SecurityTable.h"

#include "app/base/ActivityStamp.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "orders/COrderViewEx.h"
#include "orders/ConvertPositionRequest.h"
#include "orders/ExchangesInFlight.h"
#include "orders/OrderMessages.h"
#include "server/OrderSecurity.h"
#include "orders/TsloOrder.h"
#include "frame/PositionServices.h"
#include "server/RiskArrays.h"

#include "pf/threads.h"
#include "pf/number_text.h"
#include "ui/ui_thread.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

// Set by the constructor and cleared by the destructor only while it still points to that dialog.
// The query's posted reply reads it to decide whether to reuse the form or create a new one.
CDlgConvertPosition* g_pDlgConvertPosition = nullptr;

namespace dlg_convert_position_detail {
namespace {

// Conversions and their queries on their workers.
ExchangesInFlight g_work;

// A query in flight before the dialog exists also counts as busy.
bool g_querying = false;

class ConvertFormService final : public ConvertPositionService {
public:
    // A true result means only that the query started: the form shows later, when the reply
    // arrives. False covers a locked terminal, a busy form, a record index out of range, or a
    // worker that did not start.
    bool ShowConvertPositionForm(QWidget* parent, const std::string& clientCode, int secIndex,
                                 const std::string& exchangeName, int netQty, char side, int recordIndex,
                                 int source) override
    {
        if (RefuseWhileLocked("proceed."))
            return false;
        SetAccessTime();
        if (g_querying || (g_pDlgConvertPosition && g_pDlgConvertPosition->busy))
            return false;
        ConversionQuery q;
        q.sessionId = FixedTextView(pv_user_info.session_id);
        q.userId = FixedTextView(pv_user_info.user_id);
        q.clientCode = clientCode;
        q.side = side;
        q.quantity = netQty;
        const ClientRiskArrays& arrays = ActiveClientRiskArrays();
        int allowable = 0;
        // Source 1 indexes the open positions, and any other source indexes today's positions.
        // Both indexes are bounds-checked before use.
        if (source == 1) {
            if (recordIndex < 0 || recordIndex >= int(arrays.positions.size()))
                return false;
            const PositionRecord& p = arrays.positions[size_t(recordIndex)];
            q.token = p.token;
            q.exchange = p.exchange;
            q.product = p.product_code;
            q.allowableQty = p.int_37;
            q.avgPrice = p.avg_price;
            q.netValue = p.net_value;
            q.field38 = p.int_38;
        } else {
            if (recordIndex < 0 || recordIndex >= int(arrays.todays_positions.size()))
                return false;
            const TodaysPositionRecord& t = arrays.todays_positions[size_t(recordIndex)];
            q.token = t.token;
            q.exchange = t.exchange;
            q.product = t.product_code;
            q.avgPrice = t.avg_price;
            q.netValue = t.net_value;
            // Today's record carries no allowable quantity: the open position
            // of the same security and product does.
            for (const PositionRecord& p : arrays.positions)
                if (p.token == t.token && p.exchange == t.exchange && p.product_code == t.product_code) {
                    q.allowableQty = p.int_37;
                    q.field38 = p.int_38;
                    break;
                }
        }
        // Taken before the worker runs and captured by value, so a stored -300 shows as 300.
        allowable = std::abs(q.allowableQty);
        const std::string text = BuildConversionQuery(q);
        g_querying = true;
        // One operation on the form at a time: the form waits for the query
        // (a conversion click meanwhile would race its refill).
        if (g_pDlgConvertPosition)
            g_pDlgConvertPosition->setQuerying(true);
        // The reply may arrive after the parent is gone. The QPointer then reads null and the new
        // form gets no parent.
        QPointer<QWidget> owner(parent);
        const int enc = pv_user_info.encrypt;
        const auto work = g_work.start();
        // Captures by copy: the worker outlives this call and its locals.
        const bool started = StartOffUiExchange(OffUiKind::Conversion, "ConvertPositionQuery", [=] {
            std::string reply;
            long length = 0;
            const int status = RequestServer(enc, 420, text, reply, length, work->cancel.get());
            // An unanswered work was ended by the exit, so nothing is posted to the UI, but finish
            // is still required.
            if (!work->answered()) {
                g_work.finish(work);
                return;
            }
            ConversionQueryResult r;
            // Any other status leaves r default-constructed. Fill then decides from r.ok whether
            // the figures are shown or zeroed.
            if (status == 200)
                r = ReadConversionQuery(reply);
            // A successful status whose non-empty body has no '|' is reported to the user and
            // logged. The form is still filled from r.
            if (status == 200 && !reply.empty() && reply.find('|') == std::string::npos) {
                OrderUserMessage(3, ' ', "Unable to get unbilled positions");
                WriteLog(0, "Conversion query reply: " + reply);
            }
            // The form and g_querying are UI-thread state, so they are only touched from the
            // posted lambda.
            ui::UiThread::post([=] {
                g_querying = false;
                if (!g_pDlgConvertPosition)
                    new CDlgConvertPosition(owner);
                CDlgConvertPosition* dlg = g_pDlgConvertPosition;
                // The magnitude of the net quantity is passed, so a net of -50 shows a Maxivane
                // quantity of 50.
                dlg->Fill(clientCode, secIndex, exchangeName, side, r.ok, std::abs(netQty), r.convertible, allowable,
                          r.margin);
                // The form's zeros alone would not say why: the broker's own
                // words do (as plain text).
                if (!r.refusal.empty())
                    MsgBoxInfoCaption(r.refusal, "Server Message");
            });
            g_work.finish(work);
        }, work->cancel);
        // Undoes the busy marks. Without this, every later open would be refused by the g_querying
        // check.
        if (!started) {
            g_querying = false;
            if (g_pDlgConvertPosition)
                g_pDlgConvertPosition->setQuerying(false);
            g_work.finish(work);
        }
        return started;
    }
};

std::shared_ptr<ConvertFormService> g_service;

} // namespace
} // namespace dlg_convert_position_detail

// Registers itself as the live form. The client, security and exchange fields are read-only or
// disabled; only the quantity can be edited.
CDlgConvertPosition::CDlgConvertPosition(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CDlgConvertPosition"));
    setWindowTitle(QStringLiteral("Convert Position"));
    g_pDlgConvertPosition = this;
    auto* form = new QFormLayout;
    m_client = new QLineEdit;
    m_client->setReadOnly(true);
    m_security = new QLineEdit;
    m_security->setReadOnly(true);
    m_exchange = new QComboBox;
    m_exchange->setEnabled(false);
    m_quantity = new QLineEdit;
    m_quantity->setObjectName(QStringLiteral("quantity"));
    m_maxivane = new QLabel;
    m_allowable = new QLabel;
    m_margin = new QLabel;
    form->addRow(QStringLiteral("Client"), m_client);
    form->addRow(QStringLiteral("Security"), m_security);
    form->addRow(QStringLiteral("Exchange"), m_exchange);
    form->addRow(QStringLiteral("Quantity"), m_quantity);
    form->addRow(QStringLiteral("Maxivane Quantity : "), m_maxivane);
    form->addRow(QStringLiteral("Maximum Allowable Quantity : "), m_allowable);
    form->addRow(QStringLiteral("Available Margin :"), m_margin);
    auto* buttons = new QHBoxLayout;
    m_convert = new QPushButton(QStringLiteral("Convert to Delivery"));
    m_convert->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addStretch();
    buttons->addWidget(m_convert);
    buttons->addWidget(m_cancel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addLayout(buttons);
    connect(m_convert, &QPushButton::clicked, this, [this] { ConvertPosition(); });
    // Cancel hides the form rather than deleting it, and is ignored while busy, so the same object
    // is refilled by the next query.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!busy)
            hide();
    });
}

CDlgConvertPosition::~CDlgConvertPosition()
{
    if (g_pDlgConvertPosition == this)
        g_pDlgConvertPosition = nullptr;
}

// Also clears busy, ending the querying state set by setQuerying(true). When ok is false, every
// figure is zeroed, so m_convertible becomes 0.
void CDlgConvertPosition::Fill(const std::string& clientCode, int secIndex, const std::string& exchangeName, char side,
                               bool ok, int maxivaneQty, int convertible, int allowable, double margin)
{
    m_clientCode = clientCode;
    m_secIndex = secIndex;
    m_exchangeName = exchangeName;
    m_side = side;
    busy = false;
    if (!ok)
        maxivaneQty = convertible = allowable = 0, margin = 0;
    m_convertible = convertible;
    // Rebuilt on each fill. An exchange name outside the four gives findText -1, which leaves no
    // item selected.
    m_exchange->clear();
    for (const char* name : {"NSE", "BSE", "NSE-FX", "MCX-CM"})
        m_exchange->addItem(QString::fromLatin1(name));
    m_maxivane->clear();
    m_allowable->clear();
    m_margin->clear();
    m_quantity->clear();
    const OrderSecurity sec = OrderSecurityAt(secIndex);
    // With a negative secIndex the figure labels and quantity stay blank, and the client and
    // security boxes keep whatever text they last held.
    if (secIndex >= 0) {
        m_client->setText(QString::fromStdString(clientCode));
        m_security->setText(QString::fromStdString(sec.displayKey));
        m_exchange->setCurrentIndex(m_exchange->findText(QString::fromStdString(exchangeName)));
        m_maxivane->setText(QString::number(maxivaneQty));
        m_quantity->setText(QString::number(convertible));
        m_allowable->setText(QString::number(allowable));
        char text[64];
        // Maps a negative zero to 0.0, so -0.0 prints "0.00" rather than "-0.00".
        pf::c_snprintf(text, sizeof text, "%.2lf", margin == 0 ? 0.0 : margin);
        m_margin->setText(QString::fromLatin1(text));
    }
    enableControls(true);
    show();
    raise();
    activateWindow();
}

// Lets the service lock an already-open form while a fresh query for it runs.
void CDlgConvertPosition::setQuerying(bool on)
{
    busy = on;
    enableControls(!on);
}

void CDlgConvertPosition::enableControls(bool on)
{
    m_quantity->setEnabled(on);
    m_convert->setEnabled(on);
    m_cancel->setEnabled(on);
}

// Refused silently while the form is busy, a query is out, or the terminal is locked. Otherwise
// the typed quantity is validated and the request is sent on a worker.
void CDlgConvertPosition::ConvertPosition()
{
    if (busy || dlg_convert_position_detail::g_querying || RefuseWhileLocked("proceed."))
        return;
    WriteLog(0, "Entry : ConvertPosition");
    // The whole text or nothing: "+5", "1,000" and "10.5" are not quantities.
    const std::optional<long long> typed = BoxWholeNumber(m_quantity->text().toStdString());
    const long quantity = static_cast<long>(typed.value_or(0));
    // Rejects text that is not a whole number and any amount ConversionQuantityValid refuses
    // against the convertible figure from the last fill.
    if (!typed || !ConversionQuantityValid(quantity, m_convertible)) {
        MsgBoxOk(BoxRefusal("Please enter valid Quantity", BoxNumberText(m_quantity->text().toStdString()), BoxKind::Whole));
        m_quantity->setFocus();
        return;
    }
    const OrderSecurity sec = OrderSecurityAt(m_secIndex);
    ConversionRequest r;
    r.sessionId = FixedTextView(pv_user_info.session_id);
    r.userId = FixedTextView(pv_user_info.user_id);
    r.clientCode = m_clientCode;
    r.token = sec.token;
    // Uses the exchange name stored by Fill, not the combo box, which the user cannot change.
    r.exchange = ConversionExchangeCode(m_exchangeName);
    r.side = m_side;
    r.quantity = quantity;
    r.infoText = GetInfoText();
    const std::string text = BuildConversionRequest(r);
    // Set before the worker starts, so a second click or an incoming query refill is refused
    // meanwhile.
    busy = true;
    enableControls(false);
    // Lets the posted reply skip conversionDone if the form was deleted, for example by
    // UninstallConvertPositionForm.
    QPointer<CDlgConvertPosition> self(this);
    const int enc = pv_user_info.encrypt;
    // This description is what EndConvertPositionWorkInFlight reports if the conversion is still
    // unanswered at exit.
    const auto work = dlg_convert_position_detail::g_work.start(formatText("Client %s, %s, %s, quantity %ld", m_clientCode.c_str(),
                                                     sec.displayKey.c_str(), m_exchangeName.c_str(), quantity));
    const bool started = StartOffUiExchange(OffUiKind::Conversion, "ConvertPositionThread", [=] {
        std::string reply;
        long length = 0;
        const int status = RequestServer(enc, 110, text, reply, length, work->cancel.get());
        if (!work->answered()) {
            // The exit named the conversion on the Trading list already.
            WriteLog(0, "Position conversion ended at exit before its reply");
            dlg_convert_position_detail::g_work.finish(work);
            return;
        }
        const ConversionOutcome o = ReadConversionReply(status, reply);
        // An unknown outcome is also posted to the order messages from the worker, whether or not
        // the form still exists.
        if (o.stateUnknown)
            OrderUserMessage(1, ' ', o.text);
        ui::UiThread::post([=] {
            if (o.stateUnknown) {
                // The book shows what the server holds now.
                if (COrderViewEx* book = g_pOrderViewEx)
                    book->OnOrderRefresh();
            }
            if (self)
                self->conversionDone(o.text, o.caption, o.warning, o.stateUnknown, o.converted);
        });
        dlg_convert_position_detail::g_work.finish(work);
    }, work->cancel);
    // When the worker cannot start, the form is released directly. Converted and stateUnknown are
    // both false, so the current figures stay usable.
    if (!started) {
        dlg_convert_position_detail::g_work.finish(work);
        conversionDone("Unable to start the conversion. Please Try Again...", {}, false, false, false);
    }
}

// Runs on the UI thread. Re-enables the form, shows the reply text, and hides the form after a
// successful conversion.
void CDlgConvertPosition::conversionDone(const std::string& text, const std::string& caption, bool warning,
                                         bool stateUnknown, bool converted)
{
    busy = false;
    enableControls(true);
    if (stateUnknown || converted) {
        // Disarmed: its figures are no longer the position's (or may not
        // be), so nothing more converts until the form is opened, and the
        // position queried, again.
        m_convertible = 0;
        m_quantity->setText(QStringLiteral("0"));
    }
    // Without a caption the text goes to a plain OK box; otherwise the warning flag picks the
    // icon.
    if (caption.empty())
        MsgBoxOk(text);
    else
        MyMessageBox(text, caption, MsgOk | (warning ? MsgIconWarning : MsgIconInformation));
    // Converted: the form goes; opened again from the position it shows
    // what the position holds now.
    if (converted)
        hide();
    WriteLog(0, "Exit : ConvertPosition");
}

void InstallConvertPositionForm()
{
    dlg_convert_position_detail::g_service = std::make_shared<dlg_convert_position_detail::ConvertFormService>();
    SetConvertPositionService(dlg_convert_position_detail::g_service);
}

void UninstallConvertPositionForm()
{
    // The destructor nulls the global pointer before the service is removed.
    delete g_pDlgConvertPosition;
    SetConvertPositionService(nullptr);
    dlg_convert_position_detail::g_service.reset();
}

// Each conversion still unanswered at exit is recorded as having an unknown outcome, using the
// text given at start.
void EndConvertPositionWorkInFlight()
{
    for (const std::string& conversion : dlg_convert_position_detail::g_work.endAll()) {
        NoteUnknownOutcome("Position conversion status unknown (the terminal closed before its reply arrived): "
                           + conversion + ". Please check the positions before converting again.");
    }
}

// Returns g_work.waitAll's answer for the given timeout.
bool WaitConvertPositionWork(int timeoutMs)
{
    return dlg_convert_position_detail::g_work.waitAll(timeoutMs);
}
