/*
 * A dialog for one of several server reports, chosen by type: order history, market depth,
 * indices, market lot, top gainers and losers, active scrips, and trailing (TSLO) order history.
 * SetMessage shapes the controls and title for the type. loadType builds the request text, and
 * request sends it on a worker thread, then posts the reply back to the UI thread, where
 * ApplyReply parses it and fills the list or, for TSLO history, the grid. A shared alive flag and
 * a ticket for each request keep late replies from reaching a closed dialog or overwriting a newer
 * one. A security-reload hook maps stored security indexes into a reloaded table.
 */
#include "server/SecurityTable.h"

#include "market/CHistoryDepth.h"

#include "app/base/ActivityStamp.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "frame/FrameThemes.h"
#include "frame/controls/CMyListCtrl.h"
#include "orders/ClientOrderStore.h"
#include "server/RequestServer.h"
#include "server/ServerAccess.h"
#include "frame/WindowOpeners.h"

#include "Resizer.h"
#include "pf/threads.h"
#include "ui/grid_ranges.h"
#include "ui/grid_view.h"
#include "ui/modal_host.h"
#include "ui/ui_thread.h"
#include "server/OffUiExchange.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <initializer_list>

// Shared between the dialog and its worker tasks. The destructor clears open, so a worker that
// finishes later posts nothing.
struct CHistoryDepth::Alive {
    std::atomic<bool> open{true};
};

namespace history_depth_detail {
namespace {

// Several controls share a position: the exchange combo sits where the security edit is, the TSLO
// fields overlay the first rows, and the grid overlaps the list. onInit shows only the set that
// belongs to the type.
ui::FormSpec historySpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CHistoryDepth::kTemplateId;
    spec.name = "CHistoryDepth";
    spec.caption = "";
    spec.width = 470;
    spec.height = 240;
    const ui::EditRules readOnly{false, 0, "", true};
    spec.controls = {
        {CHistoryDepth::kSecurityLabel, ControlKind::Label, "Security Details :", {6, 8, 64, 10}},
        {CHistoryDepth::kSecurity, ControlKind::Edit, "", {72, 6, 170, 12}, readOnly},
        {CHistoryDepth::kExchange, ControlKind::Combo, "", {72, 6, 80, 60}},
        {CHistoryDepth::kRefresh, ControlKind::Button, "Refresh", {404, 5, 56, 14}},
        {CHistoryDepth::kFirstLabel, ControlKind::Label, "TWXS Order No :", {6, 24, 64, 10}},
        {CHistoryDepth::kFirstEdit, ControlKind::Edit, "", {72, 22, 90, 12}, readOnly},
        {CHistoryDepth::kSecondLabel, ControlKind::Label, "Action :", {172, 24, 60, 10}},
        {CHistoryDepth::kSecondEdit, ControlKind::Edit, "", {234, 22, 90, 12}, readOnly},
        {CHistoryDepth::kTsloSecurityLabel, ControlKind::Label, "Security :", {6, 8, 60, 10}},
        {CHistoryDepth::kTsloSecurity, ControlKind::Edit, "", {70, 6, 170, 12}, readOnly},
        {CHistoryDepth::kTsloKindLabel, ControlKind::Label, "TSLO Type", {250, 8, 60, 10}},
        {CHistoryDepth::kTsloKind, ControlKind::Edit, "", {312, 6, 90, 12}, readOnly},
        {CHistoryDepth::kTsloNumberLabel, ControlKind::Label, "Order Indicator", {6, 26, 60, 10}},
        {CHistoryDepth::kTsloNumber, ControlKind::Edit, "", {70, 24, 90, 12}, readOnly},
        {CHistoryDepth::kTsloClientLabel, ControlKind::Label, "Client :", {250, 26, 60, 10}},
        {CHistoryDepth::kTsloClient, ControlKind::Edit, "", {312, 24, 90, 12}, readOnly},
        {CHistoryDepth::kList, ControlKind::Static, "", {6, 40, 458, 194}},
        {CHistoryDepth::kGrid, ControlKind::Static, "", {6, 60, 458, 174}},
    };
    return spec;
}

// Every edge of the list (or grid) keeps its distance to the same edge of
// the client area.
const CResizer::CBorderInfo kListRule[] = {{CHistoryDepth::kList,
                                            {CResizer::eFixed, 0, CResizer::eLeft},
                                            {CResizer::eFixed, 0, CResizer::eTop},
                                            {CResizer::eFixed, 0, CResizer::eRight},
                                            {CResizer::eFixed, 0, CResizer::eBottom}}};
const CResizer::CBorderInfo kGridRule[] = {{CHistoryDepth::kGrid,
                                            {CResizer::eFixed, 0, CResizer::eLeft},
                                            {CResizer::eFixed, 0, CResizer::eTop},
                                            {CResizer::eFixed, 0, CResizer::eRight},
                                            {CResizer::eFixed, 0, CResizer::eBottom}}};

// Column i gets the width of columns[i]; the headings set the model's column count.
void setColumns(ui::GridView& view, const std::vector<hd::Column>& columns)
{
    QStringList names;
    for (const hd::Column& c : columns)
        names << QString::fromStdString(c.heading);
    view.model().setColumns(names);
    for (size_t i = 0; i < columns.size(); ++i)
        view.setColumnWidth(static_cast<int>(i), columns[i].width);
}

} // namespace
} // namespace history_depth_detail

// The list is created for every type, but the grid exists only for TSLO history. Each holder is
// tagged with its control id so the resizer rule can find it.
CHistoryDepth::CHistoryDepth(QWidget* parent, int type, int value)
    : ui::Form(history_depth_detail::historySpec(), parent), m_type(type), m_value(value), m_alive(std::make_shared<Alive>())
{
    if (QWidget* holder = control(kList)) {
        holder->setProperty(CResizer::kIdProperty, static_cast<int>(kList));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_list = new CMyListCtrl(holder);
        layout->addWidget(m_list);
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { OnRclickList1(p); });
        m_list->installEventFilter(this);
    }
    if (m_type == hd::kTsloHistory) {
        if (QWidget* holder = control(kGrid)) {
            holder->setProperty(CResizer::kIdProperty, static_cast<int>(kGrid));
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            m_grid = new ui::GridView(holder);
            layout->addWidget(m_grid);
        }
    }
    onClick(kRefresh, [this] { OnRefresh(); });
    onChanged(kExchange, [this] { OnSelchangeExch(); });
    m_reload = SecurityReload::instance().add(
        "report dialog", [this](const SecurityTable& before, SecurityTable& after) { return followReload(before, after); });
}

// List rows carry their security index as row data. Rows without one, or with a negative one, are
// skipped.
SecurityReload::Outcome CHistoryDepth::followReload(const SecurityTable& before, const SecurityTable& after)
{
    // The rows of market lots, gainers and active scrips keep their
    // securities for the derivative chain; a row whose security is gone goes.
    if (m_list) {
        ui::GridModel& model = m_list->model();
        std::vector<int> gone;
        for (int id : model.preorder()) {
            const int* index = model.rowDataAs<int>(id);
            if (!index || *index < 0)
                continue;
            const int found = ReresolveSecurity(before, after, *index);
            if (found >= 0)
                model.setRowData(id, found);
            else
                gone.push_back(id);
        }
        // Rows are removed after the walk, so the walk is not over a list that changes under it.
        for (int id : gone)
            model.removeRow(id);
    }
    if (m_haveTslo && m_tslo.sec_index >= 0)
        m_tslo.sec_index = ReresolveSecurity(before, after, m_tslo.sec_index);
    if (m_security < 0)
        return {};
    m_security = ReresolveSecurity(before, after, m_security);
    // An order's history stays the order's; a depth report has nothing left
    // to show without its security.
    if (m_security >= 0 || m_type != hd::kMarketDepth)
        return {};
    // Unregisters before rejecting, so this closing dialog is not called again for a later reload.
    // The returned pair reports the closed report's name.
    m_reload.reset();
    reject();
    MsgBoxOk("The security of this Market Depth report is no longer in the security file.");
    return {true, "Market Depth report"};
}

CHistoryDepth::~CHistoryDepth()
{
    m_alive->open.store(false);
    // A request still out holds the busy cursor, which would otherwise stay set.
    if (m_busy && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void CHistoryDepth::setTsloOrder(const TsloOrderInfo& order)
{
    m_tslo = order;
    m_haveTslo = true;
}

void CHistoryDepth::onInit()
{
    try {
        SetAccessTime();
        // The exchange combo starts hidden; SetMessage shows it only for gainers and losers and
        // for active scrips.
        setComboItems(kExchange, hd::ExchangeItems());
        setComboIndex(kExchange, 0);
        showControl(kExchange, false);
        const bool tslo = m_type == hd::kTsloHistory;
        for (int id : std::initializer_list<int>{kTsloSecurityLabel, kTsloSecurity, kTsloKindLabel, kTsloKind, kTsloNumberLabel, kTsloNumber,
                       kTsloClientLabel, kTsloClient, kGrid})
            showControl(id, tslo);
        for (int id : std::initializer_list<int>{kSecurity, kFirstEdit, kSecondEdit, kSecurityLabel, kFirstLabel, kSecondLabel,
                       kList})
            showControl(id, !tslo);
        if (!tslo && m_list && IsDarkTheme())
            m_list->ResetSortState(8);
        // One resize rule binds the visible table, either the grid or the list, to all four edges
        // of the dialog.
        m_resizer = std::make_unique<CResizer>();
        if (tslo)
            m_resizer->Init(this, nullptr, history_depth_detail::kGridRule, 1);
        else
            m_resizer->Init(this, nullptr, history_depth_detail::kListRule, 1);
        // A type of zero or below leaves the dialog unset until SetMessage is called.
        if (m_type > 0)
            SetMessage(m_type, m_value);
    } catch (...) {
        WriteLog(0, "Exception in OnInitDialog (CHD)");
    }
}

void CHistoryDepth::SetMessage(int type, int value)
{
    WriteLog(3, "Entry in CHistoryDepth::SetMessage");
    m_type = type;
    m_value = value;
    const auto table = SecurityTable::current();
    if (type == hd::kTsloHistory) {
        // An order set by setTsloOrder takes precedence. Otherwise value indexes the active
        // client's TSLO book, and an index out of range leaves no order, so nothing is requested.
        if (!m_haveTslo) {
            if (ClientInfo* c = ActiveClientEntry())
                if (auto book = TsloBookOf(std::string(FixedTextView(c->client_code)));
                    book && value >= 0 && static_cast<size_t>(value) < book->size()) {
                    m_tslo = (*book)[static_cast<size_t>(value)];
                    m_haveTslo = true;
                }
        }
        setWindowTitle(QString::fromStdString(formatText("TSLO Order History - TSLO Order No :%ld",
                                                         static_cast<long>(m_tslo.special_order_no))));
        if (m_grid)
            history_depth_detail::setColumns(*m_grid, hd::ReportColumns(type));
        loadType();
        return;
    }
    if (m_list)
        history_depth_detail::setColumns(*m_list, hd::ReportColumns(type));
    // Relies on the order of the hd type values: every type from kIndices up loses the security
    // fields, and those up to kMarketLot lose their label too.
    if (type >= hd::kIndices) {
        for (int id : std::initializer_list<int>{kSecurity, kFirstEdit, kSecondEdit, kFirstLabel, kSecondLabel, kRefresh})
            showControl(id, false);
        if (type <= hd::kMarketLot)
            showControl(kSecurityLabel, false);
    }
    switch (type) {
    case hd::kOrderHistory: {
        OrderInfo rec;
        if (ReadStoredOrder(ActiveClientEntry(), value, rec)) {
            m_security = rec.sec_index;
            setWindowTitle(QString::fromStdString(formatText("Order History - TWXS Order No :%.0lf", rec.order_no)));
            if (table && table->valid(m_security))
                setText(kSecurity, table->row(m_security).displayKey().view());
            setText(kFirstEdit, formatText("%.0lf", rec.order_no));
            setText(kSecondEdit, rec.buy_sell[0] == 'B' ? "Buy" : "Sell");
        }
        break;
    }
    case hd::kMarketDepth:
        m_security = value;
        setText(kFirstLabel, "Total Buy Qty :");
        setText(kSecondLabel, "Total Sell Qty :");
        if (table && table->valid(m_security)) {
            setWindowTitle(QString::fromStdString(
                formatText("Market Depth - %s", std::string(table->row(m_security).displayKey().view()).c_str())));
            setText(kSecurity, table->row(m_security).displayKey().view());
        }
        break;
    case hd::kIndices: setWindowTitle("Indices Watch"); break;
    case hd::kMarketLot: setWindowTitle("Market Lot Information"); break;
    case hd::kGainerLoser: setWindowTitle("Top Gainer Loser"); break;
    case hd::kActiveScrips: setWindowTitle("Active Scrips"); break;
    default: break;
    }
    if (type == hd::kGainerLoser || type == hd::kActiveScrips) {
        showControl(kExchange, true);
        showControl(kSecurityLabel, true);
        setText(kSecurityLabel, "Exchange :");
    }
    placeList();
    // Market lot rows come from the local security table, not the server; loadType has no case for
    // this type.
    if (type == hd::kMarketLot && m_list && table) {
        for (const hd::ReportRow& r : hd::MarketLotRows(*table)) {
            const int id = m_list->model().addRow();
            for (size_t c = 0; c < r.cells.size(); ++c)
                m_list->model().setText(id, static_cast<int>(c), QString::fromStdString(r.cells[c]));
            m_list->model().setRowData(id, r.securityIndex);
        }
    }
    loadType();
}

void CHistoryDepth::loadType()
{
    // Each case sends at most one request, and only when its inputs can be resolved.
    const std::string clientId = ActiveClientId();
    const std::string userId(FixedTextView(pv_user_info.user_id));
    const auto table = SecurityTable::current();
    switch (m_type) {
    case hd::kOrderHistory: {
        OrderInfo rec;
        if (!ReadStoredOrder(ActiveClientEntry(), m_value, rec))
            return;
        // The derivative flag is false when the order's security is not in the current table.
        const bool derivative = table && table->valid(rec.sec_index) && table->row(rec.sec_index).derivative;
        const std::string code(FixedTextView(rec.client_code));
        request(m_type, hd::OrderHistoryRequest(clientId, userId, code, rec.order_no, derivative));
        break;
    }
    case hd::kMarketDepth:
        if (table && table->valid(m_security))
            request(m_type, hd::MarketDepthRequest(clientId, table->row(m_security).token,
                                                   table->row(m_security).market_exchange.view()));
        break;
    case hd::kIndices: request(m_type, hd::IndicesRequest(clientId)); break;
    case hd::kGainerLoser:
    case hd::kActiveScrips:
        // Nothing is asked for until an exchange is chosen.
        if (!m_exchange.empty())
            request(m_type, hd::RankedRequest(m_type, clientId, m_exchange));
        break;
    case hd::kTsloHistory:
        if (m_haveTslo)
            request(m_type, hd::TsloHistoryRequest(clientId, userId, FixedTextView(m_tslo.client_code),
                                                   m_tslo.special_order_no));
        break;
    default: break;
    }
}

void CHistoryDepth::request(int type, const std::string& text)
{
    // A request made while another is out (another exchange chosen) goes
    // out too; only the reply to the newest is shown.
    const uint64_t ticket = m_latest.next();
    const int code = hd::ReportTransCode(type);
    const int encrypt = pv_user_info.encrypt;
    // The busy cursor is pushed once, however many requests are out.
    if (!m_busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    m_busy = true;
    enable(kRefresh, false);
    QPointer<CHistoryDepth> self(this);
    std::shared_ptr<Alive> alive = m_alive;
    ServerAccess* server = m_server;
    // The worker gets copies of everything it needs and touches the dialog only through the
    // guarded post. Without a ServerAccess it falls back to RequestServer.
    const bool started = StartOffUiExchange(OffUiKind::Download, "HistoryDepth", [self, alive, server, code, type, text, encrypt, ticket] {
        std::string reply;
        int status = 0;
        if (server) {
            ServerReply r = server->requestServer(encrypt, code, text);
            status = r.status;
            reply = std::move(r.body);
        } else {
            long length = 0;
            status = RequestServer(encrypt, code, text, reply, length);
        }
        // Skips posting when the dialog has already been destroyed.
        if (!alive->open.load())
            return;
        ui::UiThread::post([self, type, status, reply, ticket] {
            if (self && self->m_latest.isLatest(ticket, "report dialog"))
                self->ApplyReply(type, status, reply);
        });
    });
    // If the task could not start, the busy state is undone here, since no reply will come to undo
    // it.
    if (!started) {
        m_latest.dropAll();
        m_busy = false;
        enable(kRefresh, true);
        QApplication::restoreOverrideCursor();
    }
}

// Returns -1 on any failure, the row count for TSLO history, and 0 for the other reports. The busy
// state is cleared even for a reply that fails, so Refresh works again.
int CHistoryDepth::ApplyReply(int type, int httpStatus, const std::string& reply)
{
    if (m_busy) {
        m_busy = false;
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    enable(kRefresh, true);
    ++m_replies;
    try {
        if (httpStatus == 407) {
            MsgBoxInfoCaption("Proxy Authentication Failed", "Internet Error");
            return -1;
        }
        if (httpStatus != 200) {
            MsgBoxInfoCaption(
                InternetErrorText(httpStatus),
                "Internet Error");
            return -1;
        }
        if (type != hd::kIndices)
            WriteLog(3, formatText("Response Len <%ld>", static_cast<long>(reply.size())));
        // An empty body shows a box only when the type has an empty-reply caption.
        if (reply.empty()) {
            const std::string caption = hd::EmptyReplyCaption(type);
            if (!caption.empty())
                MsgBoxInfoCaption("Server Error. Please Try Again...", caption);
            return -1;
        }
        if (type == hd::kTsloHistory) {
            const auto table = SecurityTable::current();
            hd::TsloContext ctx;
            ctx.kind = m_tslo.kind;
            ctx.specialNo = m_tslo.special_order_no;
            ctx.clientCode = std::string(FixedTextView(m_tslo.client_code));
            int sec = m_tslo.sec_index;
            // When the stored index is no longer valid, the security is found again by its token
            // and exchange.
            if ((!table || !table->valid(sec)) && table)
                sec = table->searchToken(m_tslo.token, FixedTextView(m_tslo.exchange));
            if (table && table->valid(sec)) {
                ctx.securityKey = std::string(table->row(sec).displayKey().view());
                ctx.currency = table->row(sec).currency != 0;
            }
            const hd::ReportResult r = hd::ParseTsloHistory(reply, ctx);
            if (!r.boxText.empty())
                MsgBoxInfoCaption(r.boxText, r.boxCaption);
            if (r.status != 0)
                return -1;
            fillGrid(r);
            WriteLog(0, "Exit GetTsloHistory");
            return static_cast<int>(r.rows.size());
        }
        const auto table = SecurityTable::current();
        // Market depth prices of a currency security get 4 decimals; all others get 2.
        const int depthDecimals = table && table->valid(m_security) && table->row(m_security).currency ? 4 : 2;
        const hd::ReportResult r = hd::ParseReport(type, reply, table.get(), depthDecimals);
        if (r.status != 0) {
            MsgBoxInfoCaption(r.boxText, r.boxCaption);
            return -1;
        }
        if (type == hd::kMarketDepth) {
            setText(kFirstEdit, r.totalBuy);
            setText(kSecondEdit, r.totalSell);
        }
        fillList(r);
        if (type == hd::kOrderHistory)
            WriteLog(0, "Exit Get_History");
        return 0;
    } catch (...) {
        WriteLog(0, "Exception in ApplyReply (CHD)");
        return -1;
    }
}

void CHistoryDepth::fillList(const hd::ReportResult& result)
{
    if (!m_list)
        return;
    ui::GridModel& model = m_list->model();
    // Clears before adding, so each reply replaces the list.
    model.clearRows();
    for (const hd::ReportRow& r : result.rows) {
        const int id = model.addRow();
        for (size_t c = 0; c < r.cells.size(); ++c)
            model.setText(id, static_cast<int>(c), QString::fromStdString(r.cells[c]));
        if (r.securityIndex >= 0)
            model.setRowData(id, r.securityIndex);
    }
}

void CHistoryDepth::fillGrid(const hd::ReportResult& result)
{
    if (!m_grid)
        return;
    if (result.headerFilled) {
        setText(kTsloClient, result.clientCode);
        setText(kTsloNumber, result.specialNo);
        setText(kTsloKind, result.kindText);
        setText(kTsloSecurity, result.securityKey);
    }
    // Appends without clearing; OnRefresh empties the grid first.
    ui::GridModel& model = m_grid->model();
    for (const hd::ReportRow& r : result.rows) {
        const int id = model.addRow();
        // Stops at the first row the model cannot add, so later rows are not written under a
        // negative id.
        if (id < 0) {
            WriteLog(0, r.legHeader ? "Error : Grid row for Leg 2 header NULL in TSLO Order History report"
                                    : "Error : Grid row NULL in TSLO Order History report");
            return;
        }
        for (size_t c = 0; c < r.cells.size(); ++c)
            model.setText(id, static_cast<int>(c), QString::fromStdString(r.cells[c]));
        // A leg header row spans columns 0 to 14 as one cell.
        if (r.legHeader)
            model.mergeCells(id, id, 0, 14);
    }
}

void CHistoryDepth::OnRefresh()
{
    SetAccessTime();
    // Market lot is built once from the local table and has nothing to reload.
    if (m_type == hd::kMarketLot)
        return;
    // Every reloadable type starts from an empty list; the trailing history
    // empties its grid too, so a reload never doubles its rows.
    if (m_type == hd::kTsloHistory) {
        if (m_grid)
            m_grid->model().clearRows();
    } else if (m_list) {
        m_list->model().clearRows();
    }
    loadType();
}

void CHistoryDepth::OnSelchangeExch()
{
    try {
        const std::vector<std::string> items = comboItems(kExchange);
        const int at = comboIndex(kExchange);
        // An index outside the items, or an item with no code, leaves the exchange empty and sends
        // nothing.
        m_exchange = at >= 0 && static_cast<size_t>(at) < items.size()
                         ? hd::ExchangeCodeOf(items[static_cast<size_t>(at)])
                         : std::string();
        if (m_exchange.empty())
            return;
        if (m_list)
            m_list->model().clearRows();
        loadType();
    } catch (...) {
        WriteLog(0, "Exception in OnSelchangeExch(HD)");
    }
}

void CHistoryDepth::OnRclickList1(const QPoint& pos)
{
    try {
        // The derivative-chain menu is offered only on the market lot list.
        if (m_type != hd::kMarketLot || !m_list)
            return;
        QMenu menu(this);
        QAction* chain = menu.addAction("Derivative &Chain");
        if (menu.exec(m_list->mapToGlobal(pos)) == chain)
            OnPopupDerivative();
    } catch (...) {
        WriteLog(0, "Exception in OnRclickList1");
    }
}

void CHistoryDepth::OnPopupDerivative()
{
    try {
        if (!m_list)
            return;
        // Only the first selected row is used.
        const std::vector<int> rows = ui::selectedRowIds(*m_list);
        if (rows.empty())
            return;
        const int* index = m_list->model().rowDataAs<int>(rows.front());
        if (!index)
            return;
        WriteLog(3, formatText("Security Index : %d", *index));
        const auto table = SecurityTable::current();
        if (!table || !table->valid(*index))
            return;
        WriteLog(3, formatText("Derivative Name :%s", std::string(table->row(*index).symbol.view()).c_str()));
        if (windowOpeners().chain)
            windowOpeners().chain(2, *index);
    } catch (...) {
        WriteLog(0, "Exception in OnPopupDerivative");
    }
}

void CHistoryDepth::placeList()
{
    QWidget* holder = control(kList);
    if (!holder)
        return;
    const QRect area = rect();
    // Gainers and losers and active scrips leave the top 40 pixels for the exchange combo. Indices
    // and market lot fill the dialog. Other types are left to the resizer.
    if (m_type == hd::kGainerLoser || m_type == hd::kActiveScrips)
        holder->setGeometry(0, 40, area.width(), std::max(0, area.height() - 40));
    else if (m_type == hd::kIndices || m_type == hd::kMarketLot)
        holder->setGeometry(area);
}

void CHistoryDepth::resizeEvent(QResizeEvent* event)
{
    ui::Form::resizeEvent(event);
    // Types with a header row above the table follow the resize rule; the others place the list by
    // hand.
    if (m_type == hd::kOrderHistory || m_type == hd::kMarketDepth || m_type == hd::kTsloHistory) {
        if (m_resizer)
            m_resizer->Move();
    } else {
        placeList();
    }
}

bool CHistoryDepth::eventFilter(QObject* watched, QEvent* event)
{
    // F5 in the list reloads it like Refresh, and the key is consumed.
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
        OnRefresh();
        return true;
    }
    return ui::Form::eventFilter(watched, event);
}

void OpenHistoryDepth(QWidget* parent, int type, int value)
{
    // The dialog lives on the stack, so it is destroyed when the modal run returns.
    CHistoryDepth dialog(parent, type, value);
    ui::modalHost().run(dialog);
}

void InstallReportDialogs(QWidget* mainWindow)
{
    QPointer<QWidget> main(mainWindow);
    AppWindowServices& services = appWindowServices();
    // Each menu command id opens its report type with value 0.
    const std::pair<int, int> commands[] = {{32881, hd::kMarketLot}, {32884, hd::kGainerLoser},
                                            {32885, hd::kActiveScrips}};
    for (const auto& [id, type] : commands) {
        const int t = type;
        services.windows[id].open = [main, t] {
            OpenHistoryDepth(main, t, 0);
            return true;
        };
    }
    // Order history is opened with the parent given by the caller; the other openers use the main
    // window.
    SetOrderHistoryOpener([](int storeIndex, QWidget* parent) {
        OpenHistoryDepth(parent, hd::kOrderHistory, storeIndex);
    });
    SetTsloHistoryOpener([main](int record) { OpenHistoryDepth(main, hd::kTsloHistory, record); });
}
