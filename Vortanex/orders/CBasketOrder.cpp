/*
 * Shows and runs the basket order dialog: five leg rows that openers fill through
 * BasketFormService, read into a BasketForm, checked and built by BuildBasketRequest, then sent on
 * a worker thread. Margin queries run the same way through PrepareBasketMargin and a second
 * worker. g_pBasketOrder is the one form that the service, the openers and the dialog's own
 * handlers share. While a send or margin query runs (m_sending, asked for through isSending),
 * reset, the setters, destroy, search, close, Esc and another margin query all leave the form
 * alone. Workers copy what they need and report back through UiThread::post into QPointer-guarded
 * calls. g_sends records each flight so exit can end it and report the orders whose outcome is
 * unknown.
 */
#include "orders/CBasketOrder.h"

#include "app/base/HeldQuantity.h"

// Server and order headers come before any Qt header: some of their members
// are named like Qt's keyword macros.
#include "server/InternetErrors.h"
#include "server/ExchangeCancel.h"
#include "server/RequestServer.h"
#include "server/SecurityTable.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MachineDetails.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "frame/CMainFrame.h"
#include "orders/BasketMargin.h"
#include "orders/COrderData.h"
#include "orders/ExchangesInFlight.h"
#include "orders/COrderViewEx.h"
#include "orders/CTradeView.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderMessages.h"
#include "orders/OrderReply.h"
#include "server/OrderSecurity.h"
#include "orders/WebLinkPages.h"
#include "frame/PositionServices.h"
#include "frame/WatchOpeners.h"
#include "frame/WindowOpeners.h"

#include "pf/threads.h"
#include "pf/number_text.h"
#include "ui/ui_thread.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

// The one basket form, or null when there is none. The constructor and OnInitDialog set it; the
// destructor, reject, closeEvent and the locked refusals clear it, but only while it still points
// at that form.
CBasketOrder* g_pBasketOrder = nullptr;

namespace basket_order_detail {
namespace {

// Kept for the session like the user record's other values: empty at login,
// written only by the basket form.
std::string g_tradingPassword;

// The order of these names is the Exch combo's item order: exchangeEntry returns positions in this
// list and exchangeCodeOf maps the texts back, so all three must be kept in step.
constexpr const char* kExchangeNames[] = {"NSE", "BSE", "NSE-FX", "MCX-CM"};

// The combo position of a security's exchange code, for example "BN" gives 1. Any other code gives
// -1, which setCurrentIndex turns into a combo with no current item, and readForm then reads an
// empty exchange.
int exchangeEntry(const std::string& code)
{
    if (code == "NN")
        return 0;
    if (code == "BN")
        return 1;
    if (code == "CN")
        return 2;
    if (code == "MC")
        return 3;
    return -1; // "CB" has no entry
}

// The opposite of exchangeEntry, from the combo text to the code. An unknown text gives an empty
// code, which goes on to OrderTwinOnExchange as it is.
std::string exchangeCodeOf(const QString& name)
{
    const std::string n = name.toStdString();
    if (n == "NSE")
        return "NN";
    if (n == "BSE")
        return "BN";
    if (n == "NSE-FX")
        return "CN";
    if (n == "MCX-CM")
        return "MC";
    return {};
}

// Builds the QString from the view's length, so the text need not end in a null.
QString qs(std::string_view s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

// Formats 1234.5 as "1234.5000" for a four-decimal (currency) leg and as "1234.50" otherwise.
QString priceText(double v, bool four)
{
    char text[64];
    pf::c_snprintf(text, sizeof text, four ? "%0.4lf" : "%0.2lf", v);
    return QString::fromLatin1(text);
}

// Shown by reset when an opener arrives while a basket is still being sent.
constexpr const char* kBasketBusyText =
    "The Basket Order Form is still sending the previous basket. Please try again when it is done.";

// Basket sends and margin queries on their workers.
ExchangesInFlight g_sends;

// The form behind BasketService for every opener.
class BasketFormService final : public BasketService {
public:
    // Either makes the form, whose constructor registers itself in g_pBasketOrder, or empties the
    // data of the one that exists. The widgets keep their old text until refreshOrShow redraws
    // them. A form that is sending is left untouched, and the setters that follow refuse too
    // because they ask isSending.
    void reset() override
    {
        if (g_pBasketOrder) {
            if (g_pBasketOrder->isSending()) {
                // The opener's legs are not taken: the user hears why, and
                // the refresh brings the busy form forward.
                MsgBoxInfo(kBasketBusyText);
                return;
            }
            g_pBasketOrder->ResetBasketData();
        } else {
            // The pointer is not kept here because the constructor stores it in g_pBasketOrder.
            new CBasketOrder(g_pMainFrame.load());
        }
    }
    void setClient(const std::string& code) override
    {
        if (g_pBasketOrder && !g_pBasketOrder->isSending())
            g_pBasketOrder->clientCode = code;
    }
    void setMode(int mode) override
    {
        if (g_pBasketOrder && !g_pBasketOrder->isSending())
            g_pBasketOrder->basketMode = mode;
    }
    // Copies an opener's leg into the data for index 0..4 and drops any other index. Only the data
    // changes: the row is drawn from it later by SetNewBasketData.
    void setLeg(int index, const BasketLeg& leg) override
    {
        if (!g_pBasketOrder || g_pBasketOrder->isSending() || index < 0 || index >= kBasketLegCount)
            return;
        CBasketOrder::Leg& l = g_pBasketOrder->legs[size_t(index)];
        l.secIndex = leg.sec_index;
        l.markId = leg.product_code;
        l.quantity = leg.quantity;
        l.side = leg.side;
        l.price = leg.price;
        l.orderNo = leg.order_no;
        l.client = leg.client_code;
        l.disclosed = leg.disclosed;
        l.trigger = leg.trigger;
    }
    // A visible form is redrawn in place. Any other form is opened by OnInitDialog, and deleted
    // when that fails (a locked terminal or an exception). On a locked refusal OnInitDialog has
    // already cleared g_pBasketOrder, so the delete leaves no dangling global.
    void refreshOrShow() override
    {
        CBasketOrder* form = g_pBasketOrder;
        if (!form)
            return;
        if (form->isSending()) {
            form->raise();
            return;
        }
        if (form->windowCreated && form->isVisible())
            form->SetNewBasketData();
        else if (!form->OnInitDialog())
            delete form;
    }
    // A form that is sending is kept, so the worker's reply still has a form to return to.
    void destroy() override
    {
        if (CBasketOrder* form = g_pBasketOrder; form && !form->isSending())
            delete form;
    }
};

// A leg's box is as wide as its text (the Security box's key
// "BANKNIFTY~FI~29DEC26", a quantity, a price) or, while empty, its hint: a
// box narrower than the text would show only its end, "000" for 3000. The
// box shows its start and names its text in its tip too.
void fitBoxToText(QLineEdit* box)
{
    const QFontMetrics fm = box->fontMetrics();
    // Measures with the wider of the text and the hint, so an empty box stays wide enough to show
    // its hint.
    const int text = std::max(fm.horizontalAdvance(box->text()), fm.horizontalAdvance(box->placeholderText()));
    const QMargins margins = box->textMargins();
    // The style's frame width, counted once for each side below.
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    // QLineEdit keeps two pixels each side of its text inside the frame.
    box->setMinimumWidth(text + margins.left() + margins.right() + 2 * frame + 2 * 2 + 4);
    // A box the user types in keeps its cursor where the typing is; only a
    // read-only one (the Security box) is turned back to its start.
    if (box->isReadOnly())
        box->setCursorPosition(0);
    // The tip carries the whole text even when the box ends up narrower than it.
    box->setToolTip(box->text());
}

} // namespace
} // namespace basket_order_detail

// Builds every widget, but the form stays hidden until OnInitDialog. It registers itself as the
// basket form at once, so the service's setters reach it before it is shown.
CBasketOrder::CBasketOrder(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CBasketOrder"));
    setWindowTitle(QStringLiteral("Basket Order Form"));
    g_pBasketOrder = this;
    // After a security-file reload, each leg that holds a security is found again in the new
    // table. A leg that cannot be found gets -1 and an empty name box. The missing legs are named
    // from 1, for example "2, 4", in the message and in the outcome, and an empty outcome means
    // nothing was lost.
    m_reload = SecurityReload::instance().add("basket form", [this](const SecurityTable& before, SecurityTable& after) {
        std::string gone;
        for (size_t k = 0; k < legs.size(); ++k) {
            if (legs[k].secIndex < 0)
                continue;
            const int found = ReresolveSecurity(before, after, legs[k].secIndex);
            if (found < 0) {
                gone += (gone.empty() ? "" : ", ") + std::to_string(k + 1);
                if (m_rows[k].name)
                    m_rows[k].name->clear();
            }
            // Writes -1 as well when the security was not found, and that empties the leg.
            legs[k].secIndex = found;
        }
        if (gone.empty())
            return SecurityReload::Outcome{};
        // The user is told only when the form is on screen; the outcome reports the loss either
        // way.
        if (isVisible())
            MsgBoxOk("The security of basket leg " + gone + " is no longer in the security file; the leg is emptied.");
        return SecurityReload::Outcome{true, "basket legs " + gone};
    });
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Client")));
    m_client = new QLineEdit;
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setMaxLength(10);
    top->addWidget(m_client);
    m_amo = new QCheckBox(QStringLiteral("AMO"));
    top->addWidget(m_amo);
    m_ddsLabel = new QLabel(QStringLiteral("DDS Units"));
    m_ddsUnits = new QLineEdit;
    m_ddsLabel->hide();
    m_ddsUnits->hide();
    top->addWidget(m_ddsLabel);
    top->addWidget(m_ddsUnits);
    // Hidden until SetNewBasketData decides whether this user is asked for the trading password.
    m_passwordLabel = new QLabel(QStringLiteral("Trading\nPassword"));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("tradingPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(11);
    m_passwordLabel->hide();
    m_password->hide();
    top->addWidget(m_passwordLabel);
    top->addWidget(m_password);
    top->addStretch();
    // Constructing the layout with this as its parent makes it the dialog's layout(), and
    // buildRows needs that because it adds the legs area to it.
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    // Must come after the outer layout exists and before the buttons, so that the legs sit between
    // the Client row and the buttons.
    buildRows();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("Place Order"));
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_allMargin = new QPushButton(QStringLiteral("Margin"));
    m_allMargin->setToolTip(QStringLiteral("Required margin of the ticked legs (Ctrl+Shift+M)"));
    // Inserted before the stretch, so the row reads Margin, Estimated Charges, then the stretch,
    // Place Order and Cancel.
    buttons->insertWidget(0, m_allMargin);
    m_charges = new QLabel(QStringLiteral("<a href=\"charges\">Estimated Charges</a>"));
    m_charges->setObjectName(QStringLiteral("charges"));
    m_charges->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_charges->setToolTip(QStringLiteral("Estimated Charges"));
    // One fixed background in every theme, as the order form's link.
    m_charges->setAutoFillBackground(true);
    {
        QPalette pal = m_charges->palette();
        pal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
        m_charges->setPalette(pal);
    }
    connect(m_charges, &QLabel::linkActivated, this, [this] { OnEstimatedCharges(); });
    buttons->insertWidget(1, m_charges);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Selector 6 asks for all the ticked legs; each row's M button passes 1..5 for its own leg
    // instead.
    connect(m_allMargin, &QPushButton::clicked, this, [this] { CalculateMargin(6); });
    // A finished DDS Units entry scales the opener's leg quantities (see OnKillfocusDdsUnits).
    connect(m_ddsUnits, &QLineEdit::editingFinished, this, [this] { OnKillfocusDdsUnits(); });
}

// A newer form may already hold the global, so it is cleared only when it still points here.
CBasketOrder::~CBasketOrder()
{
    if (g_pBasketOrder == this)
        g_pBasketOrder = nullptr;
}

// The grid has the 11 headings in row 0 and the legs in rows 1..5 with 14 cells each. The margin
// button, units and price-basis columns have no heading, and the search column's heading is empty.
void CBasketOrder::buildRows()
{
    auto* grid = new QGridLayout;
    const char* heads[] = {"Select", "Security", "", "Action", "Exch", "Lot", "Qty", "Price", "Trigger\n Price",
                           "Disc\nQty/Lot", "Order Mark"};
    for (int c = 0; c < 11; ++c)
        grid->addWidget(new QLabel(QString::fromLatin1(heads[c])), 0, c);
    for (int k = 0; k < kBasketLegCount; ++k) {
        Row& r = m_rows[size_t(k)];
        r.select = new QCheckBox;
        r.name = new QLineEdit;
        // Read-only: the security is chosen only through the "..." search.
        r.name->setReadOnly(true);
        r.name->setPlaceholderText(QStringLiteral("Click ... to choose the security"));
        basket_order_detail::fitBoxToText(r.name);
        r.search = new QPushButton(QStringLiteral("..."));
        r.action = new QComboBox;
        r.action->addItems({QStringLiteral("BUY"), QStringLiteral("SELL")});
        r.exchange = new QComboBox;
        r.lots = new QLineEdit;
        r.quantity = new QLineEdit;
        r.quantity->setAlignment(Qt::AlignRight);
        r.price = new QLineEdit;
        r.price->setAlignment(Qt::AlignRight);
        r.trigger = new QLineEdit;
        r.trigger->setAlignment(Qt::AlignRight);
        r.disclosed = new QLineEdit;
        r.disclosed->setAlignment(Qt::AlignRight);
        r.mark = new QComboBox;
        r.margin = new QPushButton(QStringLiteral("M"));
        r.margin->setToolTip(QStringLiteral("Required margin of this leg"));
        r.units = new QLabel;
        r.priceFor = new QLabel;
        // Any change to these boxes, typed or set by code, resizes that box to its text. The
        // window is refitted only once it is visible, so building the rows in the constructor does
        // not refit it.
        for (QLineEdit* box : {r.name, r.lots, r.quantity, r.price, r.trigger, r.disclosed})
            connect(box, &QLineEdit::textChanged, this, [this, box] {
                basket_order_detail::fitBoxToText(box);
                if (isVisible())
                    fitToScreen();
            });
        QWidget* cells[] = {r.select, r.name, r.search, r.action, r.exchange, r.lots, r.quantity,
                            r.price, r.trigger, r.disclosed, r.mark, r.margin, r.units, r.priceFor};
        for (int c = 0; c < 14; ++c)
            grid->addWidget(cells[c], k + 1, c);
        // k is captured by value. The search and SetLegSecurity count legs from 1, hence k + 1 for
        // the callback and for the leg's margin selector.
        connect(r.search, &QPushButton::clicked, this, [this, k] { onLegSearch(k); });
        connect(r.margin, &QPushButton::clicked, this, [this, k] { CalculateMargin(k + 1); });
        // activated comes only from the user's choice, so the setCurrentIndex calls in
        // SetNewBasketData, SetLegSecurity and onExchangeChanged's undo do not run this handler
        // again.
        connect(r.exchange, &QComboBox::activated, this, [this, k] { onExchangeChanged(k); });
        // textEdited fires only for the user's typing in Lot, not for setText, so the Lot box
        // drives the disabled quantity box for lot-traded securities: 3 lots at 50 units per lot
        // gives 150.
        connect(r.lots, &QLineEdit::textEdited, this, [this, k] {
            const Row& row = m_rows[size_t(k)];
            const OrderSecurity sec = OrderSecurityAt(legs[size_t(k)].secIndex);
            if (!sec.valid() || !sec.inLots())
                return;
            const long long unit = UnitsPerLot(sec.currency, sec.marketLot, sec.lotUnits);
            // Lots that are not a whole number give no quantity, which the checks refuse.
            const std::optional<long long> lots = BoxWholeNumber(row.lots->text().toStdString());
            row.quantity->setText(lots ? QString::number(*lots * unit) : QString());
            showLotDetails(k);
        });
    }
    // From here to the end of the method this local hides the member legs; the handlers above were
    // built before it and still use the member.
    auto* legs = new QWidget;
    legs->setLayout(grid);
    m_legsArea = new QScrollArea;
    m_legsArea->setObjectName(QStringLiteral("legs"));
    m_legsArea->setFrameShape(QFrame::NoFrame);
    m_legsArea->setWidgetResizable(true);
    m_legsArea->setWidget(legs);
    // The legs get the layout's spare height. The scroll area lets fitToScreen make the form
    // smaller than the full legs on a small screen.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_legsArea, 1);
}

// Sizes the form so that it fits the screen's available area. It first lays out the whole legs to
// learn what the rest of the form takes, then shrinks the legs area by the amount of overflow and
// leaves the scroll bars to show the rest.
void CBasketOrder::fitToScreen()
{
    QScreen* on = screen();
    if (!on || !m_legsArea)
        return;
    const QRect avail = on->availableGeometry();
    QWidget* legs = m_legsArea->widget();
    const QSize content = legs->sizeHint().expandedTo(legs->minimumSizeHint());
    // First the whole legs, to learn what the rest of the form takes around
    // them; then as much of them as the screen leaves room for.
    m_legsArea->setMinimumSize(content);
    layout()->activate();
    // The title bar and borders the window manager adds (none known before
    // it has framed this window: it is placed again then).
    const QSize chrome = isVisible() ? frameGeometry().size() - geometry().size() : QSize();
    // The whole window's least size, frame included, when the legs are shown in full.
    const QSize whole = minimumSizeHint() + chrome;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    QSize area = content;
    bool wide = whole.width() > avail.width();
    // A horizontal scroll bar takes height, so being too wide can make the form too tall; a
    // vertical bar takes width, so being too tall can make it too wide as well.
    const bool tall = whole.height() + (wide ? bar : 0) > avail.height();
    wide = wide || (tall && whole.width() + bar > avail.width());
    // Shrinks the legs area by the width overflow, never below 200 px. For example: available
    // 1000, whole 1200, content 1100, not tall gives 1100 - 200 = 900, and the height then grows
    // by one bar for the horizontal scroll bar.
    if (wide)
        area.setWidth(std::max(200, content.width() - (whole.width() + (tall ? bar : 0) - avail.width())));
    else if (tall)
        area.setWidth(content.width() + bar);
    // The same for height, never below 80 px, with room for a horizontal bar when the form is also
    // too wide.
    if (tall)
        area.setHeight(std::max(80, content.height() - (whole.height() + (wide ? bar : 0) - avail.height())));
    else if (wide)
        area.setHeight(content.height() + bar);
    m_legsArea->setMinimumSize(area);
    layout()->activate();
    // Grows to the new least size but never past the available area less the frame.
    resize(size().expandedTo(minimumSizeHint()).boundedTo(avail.size() - chrome));
    keepOnScreen();
    // Visible yet with a frame the same size as the client area means the window manager has not
    // framed the window yet; moveEvent then places it again once the real frame is known.
    m_placeWhenFramed = isVisible() && frameGeometry().size() == size();
}

// Pulls the frame inside the available area, the top-left winning when the window is larger than
// the screen. For example: screen 0..1919, width 800, left 1500 gives min(1500, 1120) = 1120.
void CBasketOrder::keepOnScreen()
{
    QScreen* on = screen();
    if (!on)
        return;
    const QRect avail = on->availableGeometry();
    // The whole window on the screen: its right and bottom edges pulled in,
    // then its top-left kept on the screen.
    const QRect g = frameGeometry();
    const int left = std::max(avail.left(), std::min(g.left(), avail.right() + 1 - g.width()));
    const int top = std::max(avail.top(), std::min(g.top(), avail.bottom() + 1 - g.height()));
    if (left != g.left() || top != g.top())
        move(left, top);
}

void CBasketOrder::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // The first move after framing, the frame now larger than the client area, gets one more
    // keepOnScreen; the flag makes sure it happens only once.
    if (m_placeWhenFramed && frameGeometry().size() != size()) {
        m_placeWhenFramed = false;
        keepOnScreen();
    }
}

void CBasketOrder::showLotDetails(int k)
{
    // A commodity's lot is priced per its own basis: the leg says how many
    // units its lots are and what the price is for. Other legs show nothing.
    Row& r = m_rows[size_t(k)];
    const OrderSecurity sec = OrderSecurityAt(legs[size_t(k)].secIndex);
    if (!sec.valid() || !sec.commodity) {
        r.units->clear();
        r.priceFor->clear();
        return;
    }
    // A denominator of 0 or below counts as 1, so the division below never divides by zero.
    const long long denominator = sec.denominator > 0 ? sec.denominator : 1;
    const long long lots = BoxWholeNumber(r.lots->text().toStdString()).value_or(0);
    // Units are lotUnits × marketLot × lots / denominator, with integer division: lotUnits 10,
    // market lot 1, 3 lots and denominator 2 give 15. Lots that are not a whole number count as 0.
    const long long units = static_cast<long long>(sec.lotUnits) * sec.marketLot * lots / denominator;
    r.units->setText(basket_order_detail::qs(formatText("Units:%lld", units)));
    r.priceFor->setText(basket_order_detail::qs(formatText("Price for:%s %s", sec.priceUnit.c_str(), sec.priceQuantity.c_str())));
}

// Returns false, with the global cleared, when the terminal is locked or the opening throws; the
// service then deletes the form. Otherwise it shows and places the form and draws the rows.
bool CBasketOrder::OnInitDialog()
{
    try {
        if (RefuseWhileLocked("Place Order.")) {
            if (g_pBasketOrder == this)
                g_pBasketOrder = nullptr;
            return false;
        }
        // Takes the global back in case it was cleared since the constructor ran.
        g_pBasketOrder = this;
        SetAccessTime();
        windowCreated = true;
        // Shown before SetNewBasketData so that fitToScreen measures a visible window on its real
        // screen.
        show();
        if (CMainFrame* frame = g_pMainFrame.load()) {
            // 50 px above the frame's bottom and moved right, but never off
            // the frame: a narrow frame would leave the buttons unreachable.
            const QRect f = frame->frameGeometry();
            const int w = frameGeometry().width();
            // Starts 300 px right of where the window opened, pulled back so its right edge stays
            // inside the frame. For example: frame 0..1279, width 700 and x 100 give min(400, 579)
            // = 400.
            const int left = std::max(f.left(), std::min(x() + 300, f.right() - w));
            // Its bottom sits 50 px above the frame's bottom, but its top never goes above the
            // frame's top.
            move(left, std::max(f.top(), f.bottom() - 50 - frameGeometry().height()));
        }
        raise();
        WriteLog(0, "CBasketOrder::OnInitDialog");
        return SetNewBasketData();
    } catch (...) {
        MsgBoxOk("Unable to open Basket Order Form");
        WriteLog(0, "Unable to open Basket Order Form");
        return false;
    }
}

// Clears only the data (legs, client code, mode, given legs); the widgets change at the next
// SetNewBasketData.
void CBasketOrder::ResetBasketData()
{
    WriteLog(0, "reset basket data");
    legs = {};
    clientCode.clear();
    basketMode = kBasketNew;
    givenLegs = 0;
    windowCreated = true;
}

// Fills each leg's Order Mark list from the user's segments, leaving out those flagged 'N', id 7,
// and ids 5 and 8 except in cancel mode. Each item carries the segment id as its data. When a
// leg's markId matches an item, that item is chosen and the list is locked; otherwise the first
// item is chosen. An empty list gets index -1, which readForm reads as no mark.
void CBasketOrder::fillMarks()
{
    // Bounded by both the count and the vector, so a count larger than the vector is never read
    // past.
    const int n = std::min<int>(pv_user_info.segment_count, int(pv_user_info.segments.size()));
    for (int k = 0; k < kBasketLegCount; ++k) {
        QComboBox* mark = m_rows[size_t(k)].mark;
        mark->clear();
        mark->setEnabled(true);
        int chosen = 0;
        for (int i = 0; i < n; ++i) {
            const ExchangeSegment& s = pv_user_info.segments[size_t(i)];
            if (s.flag == 'N' || s.id == 7 || ((s.id == 5 || s.id == 8) && basketMode != kBasketCancel))
                continue;
            mark->addItem(basket_order_detail::qs(FixedTextView(s.name)), s.id);
            if (legs[size_t(k)].markId == s.id) {
                chosen = mark->count() - 1;
                mark->setEnabled(false);
            }
        }
        mark->setCurrentIndex(mark->count() ? chosen : -1);
    }
}

// Redraws every widget from the data that reset and the setters left, and decides whether the
// password is asked.
bool CBasketOrder::SetNewBasketData()
{
    ClientInfo* active = ActiveClientEntry();
    const char type = pv_user_info.user_type;
    // A user with a client index other than 0, or any type but 'D' and 'A', gets the active client
    // locked in the box; in cancel mode a given client code replaces it. A 'D' or 'A' user at
    // index 0 gets the given code locked, or an empty box to type in.
    if (pv_user_info.client_index != 0 || (type != 'D' && type != 'A')) {
        m_client->setText(active ? basket_order_detail::qs(FixedTextView(active->client_code)) : QString());
        if (basketMode == kBasketCancel && !clientCode.empty())
            m_client->setText(basket_order_detail::qs(clientCode));
        m_client->setReadOnly(true);
        m_amo->setFocus();
    } else if (!clientCode.empty()) {
        m_client->setText(basket_order_detail::qs(clientCode));
        m_client->setReadOnly(true);
        m_amo->setFocus();
    } else {
        m_client->setReadOnly(false);
        m_client->setFocus();
    }
    setWindowTitle(basketMode == kBasketCancel ? QStringLiteral("Basket Cancel Order Form")
                                               : QStringLiteral("Basket Order Form"));
    fillMarks();
    const bool cancel = basketMode == kBasketCancel;
    for (int k = 0; k < kBasketLegCount; ++k) {
        Row& r = m_rows[size_t(k)];
        const Leg& leg = legs[size_t(k)];
        r.name->clear();
        r.exchange->clear();
        for (const char* name : basket_order_detail::kExchangeNames)
            r.exchange->addItem(QString::fromLatin1(name));
        r.exchange->setCurrentIndex(-1);
        r.exchange->setEnabled(false);
        r.select->setChecked(false);
        r.lots->clear();
        r.price->clear();
        r.trigger->clear();
        r.quantity->setText(QString::number(leg.quantity));
        r.disclosed->setText(QStringLiteral("0"));
        const OrderSecurity sec = OrderSecurityAt(leg.secIndex);
        // A leg without a valid security stays unticked, with no name, no exchange and no prices.
        if (sec.valid()) {
            r.select->setChecked(true);
            r.name->setText(basket_order_detail::qs(sec.displayKey));
            m_exchangeChoice[size_t(k)] = basket_order_detail::exchangeEntry(sec.exchange);
            r.exchange->setCurrentIndex(m_exchangeChoice[size_t(k)]);
            // The exchange can be switched only on a leg with mark 0, and never in cancel mode.
            r.exchange->setEnabled(leg.markId == 0 && !cancel);
            const bool four = sec.currency != 0;
            // Currency, derivative and commodity legs are entered in lots. Their quantity box is
            // disabled and follows the Lot box through textEdited.
            const bool lots = sec.currency || sec.derivative || sec.commodity;
            r.lots->setEnabled(lots && !cancel);
            r.quantity->setEnabled(!lots && !cancel);
            const long long unit = UnitsPerLot(sec.currency, sec.marketLot, sec.lotUnits);
            // A leg's quantity is in units; the Lot box shows its whole lots.
            if (lots)
                r.lots->setText(QString::number(HeldIn(leg.quantity, QuantityUnit::Units, unit).lots));
            // A cancel leg of a currency security holds its quantity in lots. The Lot box shows
            // that number and the quantity becomes lots × units per lot, so 2 lots of 1000 show
            // quantity 2000, replacing the lots worked out above.
            if (cancel && sec.currency) {
                r.lots->setText(QString::number(leg.quantity));
                r.quantity->setText(QString::number(leg.quantity * unit));
            }
            r.price->setText(basket_order_detail::priceText(leg.price, four));
            // The trigger starts at 0 except in cancel mode, where it shows the order's own
            // trigger.
            r.trigger->setText(basket_order_detail::priceText(cancel ? leg.trigger : 0, four));
            if (cancel)
                r.disclosed->setText(QString::number(leg.disclosed));
            // An NSE derivative leg (derivative 1 on "NN") cannot set a disclosed quantity.
            r.disclosed->setEnabled(!(sec.derivative == 1 && sec.exchange == "NN") && !cancel);
        }
        // A side of ' ' means the opener gave none: BUY is chosen and the user may change it. A
        // given side is locked, 'B' as BUY and any other value as SELL.
        if (leg.side == ' ') {
            r.action->setCurrentIndex(0);
            r.action->setEnabled(!cancel);
        } else {
            r.action->setCurrentIndex(leg.side == 'B' ? 0 : 1);
            r.action->setEnabled(false);
        }
        for (QWidget* w : {static_cast<QWidget*>(r.search), static_cast<QWidget*>(r.price),
                           static_cast<QWidget*>(r.trigger)})
            w->setEnabled(!cancel);
        if (cancel)
            r.mark->setEnabled(false);
        showLotDetails(k);
    }
    m_amo->setEnabled(!cancel);
    // The trading password: only a 'G' user whose login left the flag 0 is
    // asked; the box shows what the last basket sent.
    m_askPassword = pv_user_info.user_type == 'G' && g_Session.account_flag == 0;
    m_passwordLabel->setVisible(m_askPassword);
    m_password->setVisible(m_askPassword);
    m_password->setEnabled(m_askPassword);
    // The box is filled with the password that the last basket kept, and left empty when the user
    // is not asked.
    m_password->setText(m_askPassword ? basket_order_detail::qs(basket_order_detail::g_tradingPassword) : QString());
    m_ok->setText(cancel ? QStringLiteral("Cancel Order(s)") : QStringLiteral("Place Order"));
    m_ok->setEnabled(true);
    // Refits after all the boxes hold their final text.
    fitToScreen();
    WriteLog(0, "Exit : SetNewBasketData");
    return true;
}

// Called by the search with a leg counted from 1; a leg out of range or an invalid security
// changes nothing.
void CBasketOrder::SetLegSecurity(int leg, int securityIndex)
{
    if (leg < 1 || leg > kBasketLegCount)
        return;
    const size_t k = size_t(leg - 1);
    const OrderSecurity sec = OrderSecurityAt(securityIndex);
    if (!sec.valid())
        return;
    legs[k].secIndex = securityIndex;
    Row& r = m_rows[k];
    r.name->setText(basket_order_detail::qs(sec.displayKey));
    r.select->setChecked(true);
    // The last price to start from (the user's to change); none yet leaves
    // the box empty.
    if (sec.ltp > 0)
        r.price->setText(basket_order_detail::priceText(sec.ltp / 100, sec.currency != 0));
    else
        r.price->clear();
    r.trigger->setText(sec.currency ? QStringLiteral("0.0000") : QStringLiteral("0.00"));
    // An NSE derivative leg starts at one market lot with disclosed 0 and locked; other legs keep
    // the quantity they had.
    const bool nseFo = sec.derivative == 1 && sec.exchange == "NN";
    if (nseFo) {
        r.quantity->setText(QString::number(sec.marketLot));
        r.disclosed->setText(QStringLiteral("0"));
    }
    r.disclosed->setEnabled(!nseFo);
    m_exchangeChoice[k] = basket_order_detail::exchangeEntry(sec.exchange);
    r.exchange->setCurrentIndex(m_exchangeChoice[k]);
    r.exchange->setEnabled(true);
    fitToScreen();
}

// Opens the security search under leg k's row. Its callback stores the choice through
// SetLegSecurity, and the QPointer keeps a deleted form from being used. The code after the search
// then sets the lot fields for whatever security the leg holds once the search returns.
void CBasketOrder::onLegSearch(int k)
{
    if (m_sending)
        return;
    QPointer<CBasketOrder> self(this);
    const auto& search = windowOpeners().scripSearch;
    if (!search) {
        WriteLog(0, "Scrip search not available");
        return;
    }
    // Below the leg's own row, so the search never covers the legs above it.
    const Row& own = m_rows[size_t(k)];
    search(
        2,
        [self](int leg, int security) {
            if (self)
                self->SetLegSecurity(leg, security);
        },
        k + 1, this, own.name->mapToGlobal(QPoint(0, own.name->height() + 2)));
    // The form may have gone while the search was open.
    if (!self)
        return;
    const OrderSecurity sec = OrderSecurityAt(legs[size_t(k)].secIndex);
    if (!sec.valid())
        return;
    Row& r = m_rows[size_t(k)];
    // A lot-traded security starts at one lot, its quantity one lot's units. Any other security
    // starts with quantity 0, editable, and no lots.
    if (sec.commodity || sec.currency || sec.derivative) {
        // One lot: the Lot box and the quantity agree, so the leg never goes
        // out as 0 lots.
        const long long unit = UnitsPerLot(sec.currency, sec.marketLot, sec.lotUnits);
        r.quantity->setEnabled(false);
        r.quantity->setText(QString::number(unit));
        r.lots->setText(QStringLiteral("1"));
        r.lots->setEnabled(true);
        r.disclosed->setText(QStringLiteral("0"));
        if (k == 0)
            WriteLog(0, "Marketlot=[" + std::to_string(sec.marketLot) + "]");
    } else {
        r.quantity->setEnabled(true);
        r.quantity->setText(QStringLiteral("0"));
        r.lots->setEnabled(false);
        r.lots->clear();
    }
    showLotDetails(k);
}

// Switches a leg to the same instrument on the chosen exchange. When no twin is found, the user is
// told and the combo goes back to the exchange last accepted (m_exchangeChoice). When one is
// found, the leg's security index, the accepted choice and the name all change.
void CBasketOrder::onExchangeChanged(int k)
{
    Row& r = m_rows[size_t(k)];
    const OrderSecurity sec = OrderSecurityAt(legs[size_t(k)].secIndex);
    if (!sec.valid() || r.name->text().trimmed().isEmpty()) {
        MsgBoxOk("Please select Security for placing the Order");
        m_ok->setEnabled(true);
        r.search->setFocus();
        return;
    }
    // A combo text outside kExchangeNames gives an empty code here.
    const std::string code = basket_order_detail::exchangeCodeOf(r.exchange->currentText());
    const int found = OrderTwinOnExchange(sec, code);
    if (found < 0) {
        MsgBoxInfo("Security " + sec.symbol + " is not present in " + r.exchange->currentText().toStdString()
                   + " exchange");
        r.exchange->setCurrentIndex(m_exchangeChoice[size_t(k)]);
        return;
    }
    legs[size_t(k)].secIndex = found;
    m_exchangeChoice[size_t(k)] = r.exchange->currentIndex();
    r.name->setText(basket_order_detail::qs(OrderSecurityAt(found).displayKey));
}

// DDS units must be a whole number above 0; anything else reads as 0 and is refused with focus
// back in the box. Each of the first givenLegs legs then gets units × the opener's quantity: 3
// units of a 50 leg give 150. A givenLegs outside 1..5 changes no quantity.
void CBasketOrder::OnKillfocusDdsUnits()
{
    const std::string typed = m_ddsUnits->text().toStdString();
    const int units = static_cast<int>(BoxWholeNumber(typed, 1000000).value_or(0));
    if (units <= 0) {
        MsgBoxOk(BoxRefusal("Please Select proper number for DDS units.", BoxNumberText(typed), BoxKind::Whole, 1000000));
        m_ddsUnits->setFocus();
        return;
    }
    if (givenLegs < 1 || givenLegs > kBasketLegCount)
        return;
    for (int k = 0; k < givenLegs; ++k)
        m_rows[size_t(k)].quantity->setText(QString::number(static_cast<long long>(units) * legs[size_t(k)].quantity));
}

// Snapshots the form for the checks. The boxes go through BoxNumberText, and a combo with no
// current item gives an empty string. The order number, previous quantity and price and the leg's
// client come from the opener's data, not from the boxes. The previous quantity is narrowed to
// int.
BasketForm CBasketOrder::readForm() const
{
    BasketForm f;
    f.client = m_client->text().toStdString();
    f.amo = m_amo->isChecked();
    f.mode = basketMode;
    f.passwordAsked = m_askPassword;
    f.password = m_password->text().toStdString();
    for (int k = 0; k < kBasketLegCount; ++k) {
        const Row& r = m_rows[size_t(k)];
        const Leg& leg = legs[size_t(k)];
        BasketLegRow& row = f.legs[size_t(k)];
        row.selected = r.select->isChecked();
        row.secIndex = leg.secIndex;
        row.name = r.name->text().toStdString();
        row.action = r.action->currentText().toStdString();
        row.exchange = r.exchange->currentIndex() >= 0 ? r.exchange->currentText().toStdString() : std::string();
        row.mark = r.mark->currentIndex() >= 0 ? r.mark->currentText().toStdString() : std::string();
        row.quantity = BoxNumberText(r.quantity->text().toStdString());
        row.lots = BoxNumberText(r.lots->text().toStdString());
        row.price = BoxNumberText(r.price->text().toStdString());
        row.trigger = BoxNumberText(r.trigger->text().toStdString());
        row.disclosed = BoxNumberText(r.disclosed->text().toStdString());
        row.orderNo = leg.orderNo;
        row.previousQty = static_cast<int>(leg.quantity);
        row.previousPrice = leg.price;
        row.legClient = leg.client;
    }
    return f;
}

// Shows the failure, Info in an information box and Ok or Plain in an OK box. Client and Password
// focus the top boxes, and the leg boxes are focused only when a leg is named. The text is
// selected only in line edits. It ends by enabling the OK button again, which OnOK had disabled.
void CBasketOrder::showFailure(const BasketFailure& f)
{
    if (f.box == BasketFailure::Info)
        MsgBoxInfo(f.text);
    else
        MsgBoxOk(f.text);
    QWidget* focus = nullptr;
    if (f.focus == BasketField::Client)
        focus = m_client;
    else if (f.focus == BasketField::Password)
        focus = m_password;
    else if (f.leg >= 0) {
        const Row& r = m_rows[size_t(f.leg)];
        switch (f.focus) {
        case BasketField::Action: focus = r.action; break;
        case BasketField::Exchange: focus = r.exchange; break;
        case BasketField::Mark: focus = r.mark; break;
        case BasketField::Quantity: focus = r.quantity; break;
        case BasketField::Lots: focus = r.lots; break;
        case BasketField::Disclosed: focus = r.disclosed; break;
        case BasketField::Price: focus = r.price; break;
        case BasketField::Trigger: focus = r.trigger; break;
        default: break;
        }
    }
    if (focus) {
        focus->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(focus); edit && f.selectText)
            edit->selectAll();
    }
    m_ok->setEnabled(true);
}

// OK is disabled before the build so a second press cannot start a second basket. Each way out
// that does not send enables it again: showFailure, a No to the alert, startSend's refusals, and
// sendDone through setBusy(false).
void CBasketOrder::OnOK()
{
    if (m_sending)
        return;
    if (RefuseWhileLocked("Place Order.")) {
        if (g_pBasketOrder == this)
            g_pBasketOrder = nullptr;
        hide();
        // deleteLater rather than delete, because this handler is still running inside the
        // button's click.
        deleteLater(); // the button that called us is a child
        return;
    }
    m_ok->setEnabled(false);
    SetAccessTime();
    BasketContext ctx;
    ctx.userId = FixedTextView(pv_user_info.user_id);
    ctx.sessionId = ActiveClientId();
    ctx.environment = DeviceId();
    ctx.qtyLimit = g_AppSettings.order_qty_limit;
    ctx.valueLimit = g_AppSettings.order_value_limit;
    ctx.encryption = pv_user_info.encrypt;
    ctx.security = [](int index) { return OrderSecurityAt(index); };
    // The mark text is turned back into its segment id by name; a name not found gives -1.
    ctx.markCode = [](const std::string& name) {
        const int n = std::min<int>(pv_user_info.segment_count, int(pv_user_info.segments.size()));
        for (int i = 0; i < n; ++i)
            if (FixedTextView(pv_user_info.segments[size_t(i)].name) == name)
                return pv_user_info.segments[size_t(i)].id;
        return -1;
    };
    // Each call takes the running order request number and raises it.
    ctx.takeRequestNumber = [] { return TakeOrderRequestNumber(); };
    BasketFailure failure;
    const BasketForm form = readForm();
    const bool built = BuildBasketRequest(form, ctx, m_request, failure);
    // The password is kept once it passed its own check, even when a later
    // check refuses the basket.
    if (m_askPassword && (built || (failure.focus != BasketField::Client && failure.focus != BasketField::Password))) {
        std::string typed = form.password;
        typed.erase(0, typed.find_first_not_of(' '));
        typed.erase(typed.find_last_not_of(' ') + 1);
        basket_order_detail::g_tradingPassword = typed;
    }
    if (!built) {
        showFailure(failure);
        return;
    }
    // The basket's alert question; any answer other than 6 keeps the form open with OK enabled.
    if (!m_request.alertText.empty()
        && MyMessageBox(m_request.alertText, "Alert", MsgYesNo | MsgIconQuestion) != 6) {
        m_ok->setEnabled(true);
        return;
    }
    startSend();
}

// Sends m_request on a worker once the optional confirmation passes, and reports back through
// UiThread::post. Each place line is written to the user messages and joined with "; " into the
// flight's record of orders.
void CBasketOrder::startSend()
{
    WriteLog(3, "1. Place Basket Order Initialised");
    // With this switch on, the user sees every place line, one per line, and can decline the whole
    // basket.
    if (g_AppSettings.switches[0] == '1') {
        std::string joined;
        for (const std::string& line : m_request.lines)
            joined += line + "\r\n";
        if (MyMessageBox(joined, "Do You want to Place these Orders ?", MsgYesNo | MsgIconQuestion) != 6) {
            m_ok->setEnabled(true);
            return;
        }
    }
    // The terminal may have locked, or the program begun to end, while the
    // questions waited: nothing is sent then.
    if (RefuseWhileLocked("Place Order.")) {
        m_ok->setEnabled(true);
        return;
    }
    std::string orders;
    for (const std::string& line : m_request.lines) {
        OrderUserMessage(1, ' ', line);
        orders += (orders.empty() ? "" : "; ") + line;
    }
    setBusy(true);
    // Only an order transaction code records its orders, which EndBasketSendsInFlight reports as
    // unknown if the program ends first.
    const auto flight = basket_order_detail::g_sends.start(IsOrderTransCode(m_request.code) ? orders : std::string());
    QPointer<CBasketOrder> self(this);
    const int enc = pv_user_info.encrypt;
    const std::string text = m_request.text;
    const int code = m_request.code;
    // The worker captures copies and a QPointer, never this, because the form may be deleted
    // before the reply comes.
    const bool ok = pf::Worker::start("PlaceBasketOrderThread", [self, enc, text, code, flight] {
        int result = -1;
        bool stateUnknown = false;
        bool accepted = false;
        std::string details;
        try {
            WriteLog(0, "2. Place Basket User Message Set now sending request to server");
            std::string reply;
            long length = 0;
            const int status = RequestServer(enc, code, text, reply, length, flight->cancel.get());
            // The flight was ended at exit. Nothing is posted to the form, and the flight is
            // finished here because the normal path below is skipped.
            if (!flight->answered()) {
                // The exit named the orders on the Trading list already.
                WriteLog(0, "Basket request ended at exit before its reply");
                basket_order_detail::g_sends.finish(flight);
                return;
            }
            WriteLog(0, "3. Place Basket request to server sent");
            if (status == 200)
                WriteLog(0, "4. Place Basket Response Len <" + std::to_string(length) + ">");
            // A reply counts only with status 200, a positive length and some text. The basket
            // counts as accepted when any record was not refused (9999) and has an order number.
            // Lines are numbered from 1 after the record they answer.
            if (status == 200 && length > 0 && !reply.empty()) {
                const auto results = ReadBasketReply(reply);
                for (const BasketLegResult& r : results) {
                    accepted = accepted || (r.status != 9999 && r.orderNo > 0);
                    const std::string line = BasketResultLine(r.record + 1, r);
                    OrderUserMessage(1, ' ', line);
                    details += line + "\n";
                }
                result = BasketReplyResult(results);
                WriteLog(0, "5. Place Basket received");
            } else if (IsOrderTransCode(code) && RequestWasSent(status)) {
                // The orders may stand at the exchange: say their state is
                // unknown rather than invite placing them again.
                stateUnknown = true;
                const std::string m = OrderStateUnknownText(status);
                WriteLog(0, formatText("Basket request [%d] status %d: state unknown", code, status));
                OrderUserMessage(1, ' ', m);
                ui::UiThread::post([m] { MyMessageBox(m, "Basket Order Error", MsgOk | MsgIconError); });
            } else {
                const std::string m
                    = status == 407 ? std::string("Proxy Authentication Failed") : InternetErrorText(status);
                ui::UiThread::post([m] { MyMessageBox(m, "Internet Error", MsgOk | MsgIconError); });
            }
        } catch (...) {
            WriteLog(0, "Error in catch at Place Basket Order()");
        }
        // Refreshes the order book when the state is unknown. When any leg was accepted, the book
        // and trade view follow the new orders and trades instead. The form is then freed if it
        // still exists.
        ui::UiThread::post([self, result, details, stateUnknown, accepted] {
            if (stateUnknown) {
                // The book shows what the server holds now, the legs included if they were taken.
                if (COrderViewEx* book = g_pOrderViewEx)
                    book->OnOrderRefresh();
            } else if (accepted) {
                // The legs never pass through the order store one by one: the
                // open books take them, and any fill, from the server.
                if (COrderViewEx* book = g_pOrderViewEx)
                    book->FollowNewOrders();
                if (CTradeView* trades = g_pTradeView)
                    trades->FollowNewTrades();
            }
            if (self)
                self->sendDone(result, details, stateUnknown);
        });
        // Finished only after the result is posted, so waiting for the sends ends only once the
        // form's report is queued.
        basket_order_detail::g_sends.finish(flight);
    });
    // The worker never started: the flight is finished and the form freed here, with result -1.
    if (!ok) {
        basket_order_detail::g_sends.finish(flight);
        sendDone(-1, {}, false);
    }
}

void CBasketOrder::sendDone(int result, const std::string& details, bool stateUnknown)
{
    WriteLog(0, "Basket send ended: " + std::to_string(result));
    setBusy(false);
    // Every leg is unticked, so another OK cannot resend the same legs while their state is
    // unknown.
    if (stateUnknown) {
        // Disarmed: another OK must not place the same legs again unseen.
        for (const Row& r : m_rows)
            r.select->setChecked(false);
    }
    // The per-leg lines are shown only when the reply gave some and the order-success switch is 1.
    if (!details.empty() && g_AppSettings.order_success_switch == 1)
        MsgBoxInfoCaption(details, "Basket Order Details");
}

// Locks or frees OK, Cancel and every margin button together. m_sending also makes search, margin,
// reject, close and Esc do nothing while it is set.
void CBasketOrder::setBusy(bool busy)
{
    m_sending = busy;
    m_ok->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    m_allMargin->setEnabled(!busy);
    for (const Row& r : m_rows)
        r.margin->setEnabled(!busy);
}

// Asks the required margin of one leg (selector 1..5) or of all ticked legs (6).
// PrepareBasketMargin may answer at once with a text, refuse with a failure, or give the legs to
// ask. The worker adds up the legs' margins, querying the server under 405 only for the legs that
// need it.
void CBasketOrder::CalculateMargin(int selector)
{
    // One operation on the form at a time: never a margin query during a
    // send, which would free the form's buttons under it.
    if (m_sending)
        return;
    WriteLog(0, "Entry : CBasketOrder::CalculateMarginRequired");
    if (RefuseWhileLocked("calculate margin.")) {
        // A locked terminal closes the form.
        reject();
        return;
    }
    BasketMarginInput in;
    in.selector = selector;
    const BasketForm form = readForm();
    in.client = form.client;
    in.legs = form.legs;
    in.userId = FixedTextView(pv_user_info.user_id);
    if (ClientInfo* active = ActiveClientEntry())
        in.clientId = ClientIdOf(*active);
    std::vector<BasketMarginLeg> legsToAsk;
    BasketFailure stop;
    std::string immediate;
    if (!PrepareBasketMargin(in, [](int i) { return OrderSecurityAt(i); }, legsToAsk, stop, immediate)) {
        if (!immediate.empty())
            MsgBoxInfoCaption(immediate, "Required Margin");
        else
            showFailure(stop);
        return;
    }
    setBusy(true);
    // Counted as a flight so exit can end and wait for it, though it carries no orders text.
    const auto flight = basket_order_detail::g_sends.start({});
    QPointer<CBasketOrder> self(this);
    const int enc = pv_user_info.encrypt;
    // Leading spaces are removed here and trailing ones in the worker, so "  AB12 " is sent as
    // "AB12". A client of only spaces is kept as it is.
    const std::string client = in.client.substr(in.client.find_first_not_of(' ') == std::string::npos
                                                     ? 0
                                                     : in.client.find_first_not_of(' '));
    const bool ok = pf::Worker::start("BasketMarginThread", [self, enc, legsToAsk, selector, client, flight] {
        std::string text;
        try {
            double total = 0;
            bool four = false;
            bool stopped = false;
            std::string trimmed = client;
            while (!trimmed.empty() && trimmed.back() == ' ')
                trimmed.pop_back();
            for (const BasketMarginLeg& leg : legsToAsk) {
                if (!leg.queryNeeded) {
                    total += leg.margin;
                    continue;
                }
                std::string reply;
                long length = 0;
                const int status = RequestServer(enc, 405, leg.text, reply, length, flight->cancel.get());
                // The flight was ended at exit: no more legs are asked and no total is shown.
                if (flight->ended()) {
                    stopped = true;
                    break;
                }
                const BasketMarginStep step = ReadBasketMarginReply(status, reply, leg, trimmed);
                // A message the reply asked for is shown on the UI thread, in an error box when it
                // has a caption.
                if (!step.box.empty()) {
                    const std::string box = step.box, caption = step.caption;
                    ui::UiThread::post([box, caption] {
                        if (caption.empty())
                            MsgBoxOk(box);
                        else
                            MyMessageBox(box, caption, MsgOk | MsgIconError);
                    });
                }
                if (step.kind == BasketMarginStep::Stop) {
                    stopped = true;
                    break;
                }
                if (step.kind == BasketMarginStep::Add) {
                    total += step.margin;
                    four |= step.four;
                }
            }
            // A stopped query shows no partial total; the empty text makes marginDone show
            // nothing.
            if (!stopped)
                text = BasketMarginText(total, selector == 6, four);
        } catch (...) {
            WriteLog(0, "exception in getting margin required");
        }
        ui::UiThread::post([self, text] {
            if (self)
                self->marginDone(text);
        });
        basket_order_detail::g_sends.finish(flight);
    });
    // The worker never started: the form is freed at once.
    if (!ok) {
        basket_order_detail::g_sends.finish(flight);
        setBusy(false);
    }
}

void CBasketOrder::marginDone(const std::string& text)
{
    setBusy(false);
    if (!text.empty())
        MsgBoxInfoCaption(text, "Required Margin");
    WriteLog(0, "Exit : CBasketOrder::CalculateMarginRequired");
}

// Closing is refused while sending; otherwise the form leaves the global and is deleted once
// control returns to the event loop.
void CBasketOrder::reject()
{
    // The worker still reports into this form: it stays until the reply is in.
    if (m_sending)
        return;
    if (g_pBasketOrder == this)
        g_pBasketOrder = nullptr;
    QDialog::reject();
    deleteLater();
}

void CBasketOrder::closeEvent(QCloseEvent* event)
{
    // Closing is refused while sending, as in reject.
    if (m_sending) {
        event->ignore();
        return;
    }
    if (g_pBasketOrder == this)
        g_pBasketOrder = nullptr;
    QDialog::closeEvent(event);
    deleteLater();
}

void CBasketOrder::keyPressEvent(QKeyEvent* event)
{
    // Esc is swallowed during a send.
    if (event->key() == Qt::Key_Escape && m_sending) {
        event->accept();
        return;
    }
    // Either side's Ctrl and Shift: the sides cannot be told apart here.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_M && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        CalculateMargin(6);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace basket_order_detail {
namespace {
// Keeps the service alive for as long as it is installed.
std::shared_ptr<BasketFormService> g_service;
} // namespace
} // namespace basket_order_detail

// Installs the service and the watch list's basket opener. The opener resets the form, sets the
// client, fills up to five legs with product code -1, drops any further legs, and then shows or
// refreshes the form. During a send, reset only warns, the setters refuse, and refreshOrShow
// brings the busy form forward.
void InstallBasketForm()
{
    basket_order_detail::g_service = std::make_shared<basket_order_detail::BasketFormService>();
    SetBasketService(basket_order_detail::g_service);
    watchOpeners().basket = [](const std::string& clientCode, const std::vector<WatchOpeners::BasketLeg>& chosen) {
        BasketService* service = InstalledBasketService();
        if (!service)
            return;
        service->reset();
        service->setClient(clientCode);
        for (size_t k = 0; k < chosen.size() && k < size_t(kBasketLegCount); ++k) {
            BasketLeg leg;
            leg.sec_index = chosen[k].security;
            leg.price = chosen[k].price;
            leg.product_code = -1;
            service->setLeg(int(k), leg);
        }
        service->refreshOrShow();
    };
}

// Deletes the form even when it is sending; the workers' posts reach it only through QPointer.
// delete of a null form does nothing.
void UninstallBasketForm()
{
    delete g_pBasketOrder;
    watchOpeners().basket = {};
    SetBasketService(nullptr);
    basket_order_detail::g_service.reset();
}

// Ends every flight and notes each one's orders text as an order whose outcome is unknown, so the
// user checks the Order Book before placing it again.
void EndBasketSendsInFlight()
{
    for (const std::string& orders : basket_order_detail::g_sends.endAll()) {
        NoteUnknownOutcome("Basket order status unknown (the terminal closed before its reply arrived): " + orders
                           + ". Please check the Order Book before placing it again.");
    }
}

bool WaitBasketSends(int timeoutMs)
{
    // Passes on waitAll's result for the given time.
    return basket_order_detail::g_sends.waitAll(timeoutMs);
}

void CBasketOrder::OnEstimatedCharges()
{
    WriteLog(0, "OnBnClickedBtnEstmtedCharges");
    // Opens the charges page for the client box's text, trimmed.
    OpenWebLinkPage("Estimated Charges", m_client->text().trimmed().toStdString());
}

bool OpenFrameBasket()
{
    try {
        // The right to place orders: every user but a view-only one.
        if (pv_user_info.user_type == 'V') {
            MsgBoxOk("You don't have access to place Basket Order");
            return false;
        }
        ClientInfo* active = ActiveClientEntry();
        if (!active || !active->active) {
            MyMessageBox("Please Activate a Client", "Input Error", MsgOk | MsgIconInformation);
            return false;
        }
        BasketService* basket = InstalledBasketService();
        if (!basket)
            return false;
        // Returns true once the form was asked to open, even when a busy form only warned and came
        // forward.
        basket->reset();
        basket->setClient(std::string(FixedTextView(active->client_code)));
        basket->refreshOrShow();
        return true;
    } catch (...) {
        WriteLog(0, "Exception in OnBasketOrder");
        return false;
    }
}

// Returns a copy of the password the last basket kept.
std::string BasketTradingPassword() { return basket_order_detail::g_tradingPassword; }

// Empties the kept password, so the next basket's password box starts empty.
void ClearBasketTradingPassword() { basket_order_detail::g_tradingPassword.clear(); }
