/*
 * A modal dialog showing exchange details for one security, chosen by index into the current
 * security table. ShowScripDetails builds it on the stack, sets the index and runs it. onInit
 * fills the name, lot, tick size and label column from ScripDetailsLayout, then Get_Data sends the
 * request from a worker. The reply is posted back to the UI thread, where ApplyReply fills all
 * four columns by row position. A shared Alive flag and a QPointer keep the worker from reaching a
 * dialog that has gone. A reload hook moves the index to the new table, or closes the dialog when
 * the security has gone.
 */
#include "server/SecurityTable.h"

#include "market/CScriptDetails.h"

#include "app/base/ActivityStamp.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "frame/FrameThemes.h"
#include "frame/controls/CMyListCtrl.h"
#include "market/ScripDetailsData.h"
#include "server/RequestServer.h"
#include "server/ServerAccess.h"

#include "pf/threads.h"
#include "ui/modal_host.h"
#include "ui/ui_thread.h"
#include "server/OffUiExchange.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <atomic>

// Shared with the worker started in Get_Data. The destructor clears it, so a late reply is not
// posted.
struct CScriptDetails::Alive {
    std::atomic<bool> open{true};
};

namespace script_details_detail {
namespace {

ui::FormSpec detailsSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CScriptDetails::kTemplateId;
    spec.name = "CScriptDetails";
    spec.caption = "Scrip Details";
    spec.width = 380;
    spec.height = 250;
    const ui::EditRules readOnly{false, 0, "", true};
    spec.controls = {
        {-1, ControlKind::Label, "Scrip Name :", {6, 8, 50, 10}},
        {CScriptDetails::kName, ControlKind::Edit, "", {58, 6, 240, 12}, readOnly},
        {CScriptDetails::kSearch, ControlKind::Button, "&Search", {304, 5, 50, 14}},
        {CScriptDetails::kList, ControlKind::Static, "", {6, 24, 368, 190}},
        {-1, ControlKind::Label, "Market Lot :", {6, 222, 46, 10}},
        {CScriptDetails::kMarketLot, ControlKind::Edit, "", {54, 220, 60, 12}, readOnly},
        {-1, ControlKind::Label, "Tick Size :", {124, 222, 40, 10}},
        {CScriptDetails::kTickSize, ControlKind::Edit, "", {166, 220, 60, 12}, readOnly},
        {1, ControlKind::Button, "&Clear", {250, 232, 56, 14}},
        {2, ControlKind::Button, "Cancel", {314, 232, 56, 14}},
    };
    return spec;
}

} // namespace
} // namespace script_details_detail

CScriptDetails::CScriptDetails(QWidget* parent)
    : ui::Form(script_details_detail::detailsSpec(), parent), m_alive(std::make_shared<Alive>())
{
    if (QWidget* holder = control(kList)) {
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_list = new CMyListCtrl(holder);
        layout->addWidget(m_list);
    }
    // "&Search" has nothing to do here.
    onClick(kSearch, [] {});
    // A security index is only valid within its own table, so after a reload it is looked up again
    // in the new one.
    m_reload = SecurityReload::instance().add("scrip details", [this](const SecurityTable& before, SecurityTable& after) {
        // With no security chosen there is nothing to follow.
        if (m_security < 0)
            return SecurityReload::Outcome{};
        const int found = ReresolveSecurity(before, after, m_security);
        if (found >= 0) {
            m_security = found;
            return SecurityReload::Outcome{};
        }
        // The security has left the file. The dialog drops its hook so no later reload reaches it,
        // closes, and tells the user.
        m_security = -1;
        m_reload.reset();
        reject();
        MsgBoxOk("The security of these Scrip Details is no longer in the security file.");
        return SecurityReload::Outcome{true, "Scrip Details"};
    });
}

CScriptDetails::~CScriptDetails()
{
    m_alive->open.store(false);
    // A reply that never arrived leaves the busy cursor set. It is restored here so it does not
    // outlive the dialog.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void CScriptDetails::onInit()
{
    try {
        SetAccessTime();
        // An index of -1 means no security is set. Only Search is enabled and nothing is loaded.
        if (m_security == -1) {
            enable(kSearch, true);
            return;
        }
        enable(kSearch, false);
        // Id 1 is the Clear button. It has no use while a security is shown.
        enable(1, false);
        const auto table = SecurityTable::current();
        // An index outside the table leaves every field empty.
        if (!table || !table->valid(m_security))
            return;
        const SecurityRecord& rec = table->row(m_security);
        // These flags choose the row layout and tick format. They are kept so that ApplyReply
        // rebuilds the same layout.
        m_commodity = rec.commodity != 0;
        m_currency = rec.currency != 0;
        const ScripDetailsKind kind{m_commodity, m_currency};
        setText(kName, ScripDetailsName(rec.displayKey().view(), rec.market_exchange.view()));
        setText(kMarketLot, formatText("%d", rec.market_lot));
        setText(kTickSize, ScripDetailsTick(rec.tick_size, kind));
        if (m_list) {
            // Four untitled columns. Columns 0 and 2 get labels from the layout now, and 1 and 3
            // are filled from the reply.
            m_list->model().setColumns({"", "", "", ""});
            const int widths[4] = {125, 160, 125, 150};
            for (int c = 0; c < 4; ++c)
                m_list->setColumnWidth(c, widths[c]);
            if (IsDarkTheme())
                m_list->ResetSortState(8);
            for (const auto& row : ScripDetailsLayout(kind)) {
                const int id = m_list->model().addRow();
                m_list->model().setText(id, 0, QString::fromStdString(row[0]));
                m_list->model().setText(id, 2, QString::fromStdString(row[2]));
            }
        }
        // Runs after the rows exist, because ApplyReply writes into rows by position and adds
        // none.
        Get_Data();
        showControl(kSearch, false);
        showControl(1, false);
    } catch (...) {
        WriteLog(0, "Exception in CScriptDetails::OnInitDialog");
    }
}

void CScriptDetails::Get_Data()
{
    const auto table = SecurityTable::current();
    if (!table || !table->valid(m_security))
        return;
    const SecurityRecord& rec = table->row(m_security);
    // The request is built on the UI thread and copied into the worker, which touches no table or
    // session data.
    const std::string request = ScripDetailsRequest(FixedTextView(pv_user_info.session_id), rec.token,
                                                    rec.market_exchange.view());
    const int encrypt = pv_user_info.encrypt;
    // The busy cursor lasts until ApplyReply runs or the worker fails to start.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QPointer<CScriptDetails> self(this);
    std::shared_ptr<Alive> alive = m_alive;
    ServerAccess* server = m_server;
    // Only copies are captured. The dialog is reached only through self, on the UI thread, after
    // alive is checked.
    const bool started = StartOffUiExchange(OffUiKind::Download, "ScripDetails", [self, alive, request, encrypt, server] {
        std::string reply;
        int status = 0;
        // Requests go through m_server when one is set, otherwise through RequestServer. Both use
        // transaction code 22.
        if (server) {
            ServerReply r = server->requestServer(encrypt, 22, request);
            status = r.status;
            reply = std::move(r.body);
        } else {
            long length = 0;
            status = RequestServer(encrypt, 22, request, reply, length);
        }
        // A dialog closed during the request gets nothing posted.
        if (!alive->open.load())
            return;
        // The QPointer check on the UI thread covers a dialog deleted after the alive check.
        ui::UiThread::post([self, status, reply] {
            if (self)
                self->ApplyReply(status, reply);
        });
    });
    // A worker that never starts will never post ApplyReply, so the cursor is restored here.
    if (!started)
        QApplication::restoreOverrideCursor();
}

// Returns -1 for HTTP failures and exceptions, the reply's own status when it is refused, and 0
// otherwise.
int CScriptDetails::ApplyReply(int httpStatus, const std::string& reply)
{
    // Restored before any message box, so the dialog does not stay busy behind it.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    try {
        if (httpStatus == 407) {
            MsgBoxInfoCaption("Proxy Authentication Failed", "Internet Error");
            return -1;
        }
        if (httpStatus != 200) {
            MsgBoxInfoCaption(InternetErrorText(httpStatus),
                              "Internet Error");
            return -1;
        }
        // The logged text is capped at 4095 characters, so a long reply is truncated in the log.
        WriteLog(3, formatTextCapped(4095, "Scrip Details :Response Len <%ld> data %s",
                                     static_cast<long>(reply.size()), reply.c_str()));
        // The reply is parsed into a fresh copy of the layout, so the label cells sit in the same
        // rows as the grid.
        ScripDetailsRows rows = ScripDetailsLayout({m_commodity, m_currency});
        const ScripDetailsResult r = ApplyScripDetailsReply(reply, {m_commodity, m_currency}, rows);
        // An empty reply returns 0 and leaves only the labels. m_loaded stays false.
        if (r.empty)
            return 0;
        if (r.status != 0) {
            WriteLog(3, r.message);
            MsgBoxInfo(r.message);
            return r.status;
        }
        if (m_list) {
            ui::GridModel& m = m_list->model();
            // Rows are matched by position. The loop stops at the first position the grid lacks.
            for (size_t i = 0; i < rows.size(); ++i) {
                const int id = m.idAt(static_cast<int>(i));
                if (id < 0)
                    break;
                for (int c = 0; c < 4; ++c)
                    m.setText(id, c, QString::fromStdString(rows[i][static_cast<size_t>(c)]));
            }
        }
        // Set only after a reply has been written into the grid.
        m_loaded = true;
        return 0;
    } catch (...) {
        WriteLog(0, "Exception in Get_Data");
        return -1;
    }
}

std::string CScriptDetails::cellText(int row, int column) const
{
    if (!m_list)
        return {};
    const int id = m_list->model().idAt(row);
    // A row outside the grid yields an empty string rather than an error.
    return id < 0 ? std::string() : m_list->model().text(id, column).toStdString();
}

int CScriptDetails::rowCount() const
{
    return m_list ? m_list->model().rowTotal() : 0;
}

void ShowScripDetails(int security, QWidget* parent)
{
    try {
        SetAccessTime();
        // The dialog lives on this stack frame. run returns when it closes, and any later reply is
        // dropped by the QPointer.
        CScriptDetails details(parent);
        details.setSecurityIndex(security);
        ui::modalHost().run(details);
    } catch (...) {
        WriteLog(0, "Exception in OnPopupScripDetails");
    }
}
