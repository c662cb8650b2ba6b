/*
 * A modal dialog for setting, changing, listing and removing alerts on a security's bid, ask, last
 * price, % change, buy or sell totals, traded quantity or net change. The constructor registers
 * the dialog in g_open; onInit builds the nine-column list inside the kList placeholder and fills
 * the fields; OnOK checks the typed alert and stores it in AlertTable under a key built from its
 * values. A list click, a right-click menu or a pick of another security moves the dialog between
 * a read-only view, a change of the clicked alert (m_modify with m_editedKey) and a new alert.
 * RefreshOpenLists refills every open dialog's list, and each dialog writes the alert data to file
 * when destroyed.
 */
#include "watch/CAlertManager.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/base/ExchangeNames.h"
#include "app/base/LogWriter.h"
#include "app/base/BoxNumber.h"
#include "app/base/MessageBox.h"
#include "app/base/TextFormat.h"
#include "frame/FrameSubscriptions.h"
#include "server/FeedSubscriptions.h"
#include "server/SecurityTable.h"
#include "watch/AlertTable.h"
#include "watch/CScrip.h"

#include "ui/modal_host.h"
#include "ui/prompter.h"
#include "ui/text_fit.h"
#include "pf/number_text.h"

#include <QCursor>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace alert_manager_detail {
namespace {

// The type list's items; the sixth carries the trailing blank the list has
// always shown. The table of types keeps the plain names.
const std::vector<std::string> kTypeItems = {"Bid Price", "Ask Price", "LTP",        "% Change",
                                             "Total Sell", "Total Buy ", "TTQ", "NetChange"};

// The same name is shown in the list's first column and written into each saved alert's
// description, so both read alike.
std::string exchangeName(std::string_view code) { return ExchangeDisplayName(code, {"NN", "BN", "CN", "CM", "MC"}); }

// Turns epoch seconds into local day/month/year with a 12-hour clock and AM/PM, for the Set Time
// and Tracked Time columns.
std::string listTime(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return pf::c_strftime("%d/%m/%Y %I:%M:%S %p", tm);
}

// The decimals a value of the type shows for the security: a price in
// rupees and paise (four decimals for currencies), a quantity whole.
int shownDecimals(int type, std::string_view exchange)
{
    // Indexes 4 to 6 are the Total Sell, Total Buy and TTQ items of the type list, the quantity
    // types. OnOK passes an empty exchange here only to learn whether the type is whole, which the
    // exchange never changes.
    if (type >= 4 && type <= 6)
        return 0;
    // LTP on "CN" gives 4, LTP on "NN" gives 2; OnValueChanged uses this count to bound typing
    // after the point.
    return exchange == "CN" || exchange == "CM" ? 4 : 2;
}

// What a typed value of the type can never be, said plainly; empty when it
// can be. A price (bid, ask, last) is not negative nor past any price a
// security trades at (a crore of rupees, far above the dearest share or
// commodity), or the alert would be saved and never fire; a quantity is not
// negative (the box takes no decimals for it); only a change (% change, net
// change) takes a sign, within bounds of its own.
constexpr double kMostAlertPrice = 10000000.0;
constexpr double kMostAlertQuantity = 1e12;
constexpr double kMostAlertPercent = 1000.0;
// The default branch takes index 7 (NetChange) and any other index.
std::string valueRefusal(int type, double value)
{
    switch (type) {
    case 0: case 1: case 2:
        if (value < 0)
            return "A price can't be negative.";
        if (value > kMostAlertPrice)
            return "A price can't be greater than 10000000.00.";
        return {};
    case 4: case 5: case 6:
        if (value < 0)
            return "A quantity can't be negative.";
        if (value > kMostAlertQuantity)
            return "A quantity can't be greater than 1000000000000.";
        return {};
    case 3:
        if (std::fabs(value) > kMostAlertPercent)
            return "A % change is between -1000.00 and 1000.00.";
        return {};
    default:
        if (std::fabs(value) > kMostAlertPrice)
            return "A net change is between -10000000.00 and 10000000.00.";
        return {};
    }
}

// The managers open now (UI thread only): a fire refills their lists.
std::vector<CAlertManager*> g_open;

// The box answers of Yes and No.
constexpr int kIdYes = 6;
// These are compared against what ask returns; in OnClearAll anything but Yes, a closed box
// included, counts as no.
constexpr int kIdNo = 7;

// Returns the id of the button pressed, matched against kIdYes and kIdNo by the callers.
int ask(const std::string& text, unsigned style)
{
    return MyMessageBox(text, kProductCaption, style);
}

// The numbered labels 1001 to 1006 are never looked up again; the kList control is an empty
// placeholder that onInit fills with the alert list.
ui::FormSpec managerSpec()
{
    using ui::ControlKind;
    ui::EditRules nameRules;
    nameRules.maxLength = 20;
    nameRules.forbidden = "|\r\n"; // the alerts file stores the name as it is
    ui::EditRules readOnly;
    readOnly.readOnly = true;
    ui::EditRules valueRules;
    valueRules.forbidden = "|\r\n";
    ui::FormSpec spec;
    spec.templateId = CAlertManager::kTemplateId;
    spec.name = "CAlertManager";
    spec.caption = "Alert Manager";
    spec.width = 420;
    spec.height = 250;
    spec.controls = {
        {1001, ControlKind::Label, "Alert for : ", {7, 9, 60, 10}},
        {CAlertManager::kSecurity, ControlKind::Edit, "", {70, 7, 150, 13}, readOnly},
        {CAlertManager::kChoose, ControlKind::Button, "...", {224, 7, 20, 13}},
        {1002, ControlKind::Label, "Alert Type : ", {7, 27, 60, 10}},
        {CAlertManager::kType, ControlKind::Combo, "", {70, 25, 90, 13}},
        {1003, ControlKind::Label, "Alert criteria : ", {170, 27, 60, 10}},
        {CAlertManager::kCriteria, ControlKind::Combo, "", {232, 25, 40, 13}},
        {1004, ControlKind::Label, "Alert Value : ", {7, 45, 60, 10}},
        {CAlertManager::kValue, ControlKind::Edit, "", {70, 43, 90, 13}, valueRules},
        {1005, ControlKind::Label, "Alert Name : ", {170, 45, 60, 10}},
        {CAlertManager::kName, ControlKind::Edit, "", {232, 43, 100, 13}, nameRules},
        {1006, ControlKind::Label, "Alert frequency : ", {7, 63, 60, 10}},
        {CAlertManager::kFrequency, ControlKind::Combo, "", {70, 61, 90, 13}},
        {CAlertManager::kSave, ControlKind::DefaultButton, "Save", {300, 61, 50, 14}},
        {CAlertManager::kCancel, ControlKind::Button, "Cancel", {360, 61, 50, 14}},
        {CAlertManager::kList, ControlKind::Static, "", {7, 82, 406, 146}},
        {CAlertManager::kStatus, ControlKind::Label, "", {7, 232, 406, 10}},
    };
    return spec;
}

} // namespace
} // namespace alert_manager_detail

// Registering first means RefreshOpenLists reaches the dialog even before onInit; a null m_list
// makes it skip the dialog until then.
CAlertManager::CAlertManager(QWidget* parent) : ui::Form(alert_manager_detail::managerSpec(), parent)
{
    alert_manager_detail::g_open.push_back(this);
    onClick(kSave, [this] { OnOK(); });
    onClick(kChoose, [this] { OnChooseSecurity(); });
    onChanged(kValue, [this] { OnValueChanged(); });
    // The box takes no typing: it says where the security comes from.
    if (auto* box = qobject_cast<QLineEdit*>(control(kSecurity)))
        box->setPlaceholderText(QStringLiteral("Click ... to choose the security"));
}

// Takes effect only if called before the dialog initializes: onInit fills the name and the other
// fields from these.
void CAlertManager::setModify(std::string key, std::string name)
{
    m_editedKey = std::move(key);
    m_editedName = std::move(name);
    m_modify = true;
}

// Without a list holder m_list stays null, and fillList then keeps only the row keys.
void CAlertManager::onInit()
{
    if (QWidget* holder = control(kList)) {
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_list = new QTreeWidget(holder);
        m_list->setRootIsDecorated(false);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->setColumnCount(9);
        m_list->setHeaderLabels(
            {"ME", "Security", "Type", "Criteria", "Value", "Name", "Set Time", "Tracked Time", "Recurring"});
        const int widths[9] = {50, 100, 50, 30, 60, 60, 60, 60, 50};
        for (int c = 0; c < 9; ++c)
            m_list->setColumnWidth(c, widths[c]);
        ui::fitHeaderSections(*m_list->header()); // no caption cut, whatever the font
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);
        layout->addWidget(m_list);
        connect(m_list, &QTreeWidget::itemClicked, this,
                [this](QTreeWidgetItem* item, int) { OnClickListAlerts(m_list->indexOfTopLevelItem(item)); });
        connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            // itemAt gives no item on blank space, so the row is -1 and OnContextMenu shows no
            // menu.
            OnContextMenu(m_list->indexOfTopLevelItem(m_list->itemAt(at)));
        });
    }
    // The items go in before any index is set, since an index into an empty combo selects nothing.
    setComboItems(kType, alert_manager_detail::kTypeItems);
    setComboItems(kCriteria, {">=", "<"});
    setComboItems(kFrequency, {"Once", "Recurring"});
    setComboIndex(kType, 0);
    setComboIndex(kCriteria, 0);
    setComboIndex(kFrequency, 0);

    const auto table = SecurityTable::current();
    // With no valid security every field is locked and Save does nothing until one is picked with
    // "...".
    if (m_security < 0 || !table || !table->valid(m_security)) {
        m_security = -1;
        setText(kSecurity, "");
        enableFields(false);
    } else {
        setText(kSecurity, table->row(m_security).displayKey().view());
        enableFields(true);
        if (m_modify) {
            setText(kName, m_editedName);
            // The value shown is the typed value, not the scaled trigger; an alert missing from
            // the table leaves only its name filled.
            if (const auto r = AlertTable::instance().find(m_editedKey)) {
                setComboIndex(kCriteria, r->criteria == kCriteriaBelow ? 1 : 0);
                setComboIndex(kType, r->type);
                setComboIndex(kFrequency, r->recurring ? 1 : 0);
                const bool cn = table->row(m_security).market_exchange == "CN";
                setText(kValue, formatText(cn ? "%.4lf" : "%.2lf", r->typed));
            }
        }
    }
    fillList();
}

// m_enabled is what OnOK checks first. The name and value boxes turn read-only rather than
// disabled, so a loaded alert stays readable.
void CAlertManager::enableFields(bool on)
{
    m_enabled = on;
    for (int id : {kType, kCriteria, kFrequency})
        enable(id, on);
    for (int id : {kName, kValue})
        if (auto* edit = qobject_cast<QLineEdit*>(control(id)))
            edit->setReadOnly(!on);
}

// Row i of the list always matches m_rowKeys[i], in the order the table yields its entries; the
// old selection is dropped because its index may no longer point at the same alert.
void CAlertManager::fillList()
{
    m_rowKeys.clear();
    m_selected = -1;
    if (m_list)
        m_list->clear();
    const auto table = SecurityTable::current();
    for (const auto& [key, r] : AlertTable::instance().entries()) {
        std::string exch, display;
        // An alert whose security is no longer in the table still gets a row, with an empty
        // exchange and security.
        if (table && table->valid(r.secIndex)) {
            exch = std::string(table->row(r.secIndex).market_exchange.view());
            display = std::string(table->row(r.secIndex).displayKey().view());
        }
        const int decimals = AlertValueDecimals(r.type, exch);
        const QStringList texts = {
            QString::fromStdString(alert_manager_detail::exchangeName(exch)),
            QString::fromStdString(display),
            QString::fromUtf8(r.type >= 0 && r.type < kAlertTypeCount ? kAlertTypes[r.type].name : ""),
            QString::fromUtf8(AlertCriteriaText(r.criteria)),
            QString::fromStdString(formatText("%.*lf", decimals, r.typed)),
            QString::fromStdString(r.name),
            QString::fromStdString(alert_manager_detail::listTime(r.setTime)),
            r.triggered ? QString::fromStdString(alert_manager_detail::listTime(r.trackedTime)) : QStringLiteral("ACTIVE"),
            r.recurring ? QStringLiteral("YES") : QStringLiteral("NO"),
        };
        // The key is kept even without a list, so selectedKey works on the same rows.
        m_rowKeys.push_back(key);
        if (m_list) {
            auto* item = new QTreeWidgetItem(texts);
            // Columns 4 and 5 are the value and the name.
            item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
            item->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
            m_list->addTopLevelItem(item);
        }
    }
    // Columns widen to their longest text: a key, a price or a date cut
    // short reads as another one.
    if (m_list)
        for (int c = 0; c < m_list->columnCount(); ++c)
            ui::widenColumnToContents(*m_list, c, m_list->columnWidth(c));
}

// fillList clears the selection, so each dialog's selected key is noted first and sought again in
// the new rows; a key that is gone leaves nothing selected.
void CAlertManager::RefreshOpenLists()
{
    for (CAlertManager* dlg : alert_manager_detail::g_open) {
        if (!dlg->m_list)
            continue; // filled when it opens
        const std::string selected = dlg->selectedKey();
        dlg->fillList();
        const auto it = std::find(dlg->m_rowKeys.begin(), dlg->m_rowKeys.end(), selected);
        if (!selected.empty() && it != dlg->m_rowKeys.end()) {
            dlg->m_selected = static_cast<int>(it - dlg->m_rowKeys.begin());
            dlg->m_list->setCurrentItem(dlg->m_list->topLevelItem(dlg->m_selected));
        }
    }
}

// Returns the shown text of every row, all nine columns, or nothing when the list was never built.
std::vector<std::vector<std::string>> CAlertManager::listRows() const
{
    std::vector<std::vector<std::string>> rows;
    if (!m_list)
        return rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < 9; ++c)
            row.push_back(m_list->topLevelItem(i)->text(c).toStdString());
        rows.push_back(std::move(row));
    }
    return rows;
}

// The checks run in a fixed order, each showing its own message and leaving everything unchanged:
// security, type, value, the value's bounds, whether the alert is already met, frequency, name,
// the three-per-security limit, then a duplicate.
void CAlertManager::OnOK()
{
    try {
        if (!m_enabled)
            return;
        const auto table = SecurityTable::current();
        if (m_security < 0 || !table || !table->valid(m_security)) {
            alert_manager_detail::ask("Please select Security", MsgIconWarning);
            focus(kChoose);
            return;
        }
        const int type = comboIndex(kType);
        if (type < 0 || type >= kAlertTypeCount) {
            alert_manager_detail::ask("Please select alert type", MsgIconWarning);
            return;
        }
        // A value that is not a number is no value (it would read as 0); a
        // sign is allowed: a change may fall. A quantity is a whole number:
        // "1.000" is no thousand to be taken as 1.
        const bool whole = alert_manager_detail::shownDecimals(type, {}) == 0;
        const std::optional<double> value = whole ? std::optional<double>(BoxWholeNumber(text(kValue)))
                                                  : BoxSignedFigure(text(kValue));
        // When the whole reading fails but the signed reading is below zero, say "-5" typed for
        // TTQ, the refusal names the negative quantity instead of a bad number.
        if (!value && whole && BoxSignedFigure(text(kValue)).value_or(0) < 0) {
            alert_manager_detail::ask("Please enter a valid value\n" + alert_manager_detail::valueRefusal(type, -1),
                                      MsgIconWarning);
            return;
        }
        if (!value) {
            // Say what is wrong: nothing typed, a comma for the decimals
            // (a German desktop's habit), or no number at all.
            const std::string typed = BoxNumberText(text(kValue));
            alert_manager_detail::ask(
                typed.empty() ? std::string("Please enter a value")
                              : BoxRefusal("Please enter a valid value", typed, whole ? BoxKind::Whole : BoxKind::Figure),
                MsgIconWarning);
            return;
        }
        if (const std::string why = alert_manager_detail::valueRefusal(type, *value); !why.empty()) {
            alert_manager_detail::ask("Please enter a valid value\n" + why, MsgIconWarning);
            return;
        }
        const double typed = *value;
        const int criteria = comboIndex(kCriteria) == 1 ? kCriteriaBelow : kCriteriaAtOrAbove;
        const AlertType& t = kAlertTypes[type];
        // The trigger is what the check compares against the quote field; the "already" message
        // divides the current value by the same scale to show it as the user typed it.
        const double trigger = typed * t.scale;
        const SecurityRecord& rec = table->row(m_security);
        const std::string display(rec.displayKey().view());
        const std::string exch(rec.market_exchange.view());
        const QuoteData quote = rec.quote();
        const double current = ColumnKindValue(quote, t.quoteField);
        // Without a quote yet there is nothing the alert could already meet;
        // once the security trades, a 0 (an unchanged price, no bid) is a
        // value like any other, and the check would fire on it at once.
        const bool quoted = current != 0 || ColumnKindValue(quote, 4) != 0 || quote.last_update != 0;
        // With ">=" and a trigger of 100, a current 105 is already met and the alert is refused;
        // with "<", a current 95 is refused the same way.
        const bool already = criteria == kCriteriaBelow ? trigger > current : current >= trigger;
        if (quoted && already) {
            const int shown = alert_manager_detail::shownDecimals(type, exch);
            alert_manager_detail::ask(formatText("Cannot save the alert as %s of %s is already %s %.*lf is [%.*lf]",
                                                 t.name, display.c_str(), AlertCriteriaText(criteria), shown, typed,
                                                 shown, current / t.scale),
                                      MsgIconWarning);
            return;
        }
        const int frequency = comboIndex(kFrequency);
        if (frequency < 0) {
            alert_manager_detail::ask("Please select a frequency", MsgIconWarning);
            return;
        }
        const std::string name = text(kName);
        if (name.empty()) {
            alert_manager_detail::ask("Please enter a alert name", MsgIconWarning);
            return;
        }
        const int decimals = AlertValueDecimals(type, exch);
        AlertRecord r;
        r.secIndex = m_security;
        r.type = type;
        r.quoteField = t.quoteField;
        r.criteria = criteria;
        r.trigger = trigger;
        r.typed = typed;
        // "Recurring" is index 1 of the frequency combo; "Once" is index 0.
        r.recurring = frequency != 0;
        r.name = AlertFileText(name);
        r.description = AlertDescription(type, display, alert_manager_detail::exchangeName(exch), criteria, typed, decimals);
        r.watchToken = rec.wtoken;
        r.symbol = std::string(rec.symbol.view());

        AlertTable& alerts = AlertTable::instance();
        // Changing one of a security's alerts keeps the count; anything else
        // adds one.
        const bool changesOne = m_modify && alerts.contains(m_editedKey);
        // A security already holding 3 alerts takes no new one, but one of those 3 may still be
        // changed, as that keeps the count at 3.
        if (!changesOne && alerts.countOf(m_security) >= 3) {
            alert_manager_detail::ask("Max of 3 alerts can be set for the same script", MsgIconInformation);
            return;
        }
        // The key is made from the type, the security, the criteria and the typed value at the
        // shown decimals, so saving the same values again lands on the same key.
        const std::string key = AlertKey(type, display, criteria, typed, decimals);
        // Changing an alert into itself is no duplicate.
        const bool sameAlert = m_modify && key == m_editedKey;
        if (!sameAlert) {
            const auto existing = alerts.find(key);
            // The question is asked only for an untriggered alert with the same criteria, field
            // and trigger; Yes lets the save go on under that same key.
            if (existing && !existing->triggered && existing->criteria == r.criteria &&
                existing->quoteField == r.quoteField && existing->trigger == r.trigger &&
                alert_manager_detail::ask("The selected alert already exists do you want to modify this alert",
                            MsgYesNo | MsgIconQuestion) == alert_manager_detail::kIdNo)
                return; // the old alert stays as it was
        }
        // Only now is the old alert replaced: No above keeps it.
        if (m_modify && !m_editedKey.empty() && !sameAlert)
            alerts.erase(m_editedKey);
        // Answering No leaves alerts switched off, yet the alert below is still saved.
        if (g_AppSettings.alerts_switch == 0 &&
            alert_manager_detail::ask("Alert(s) are currently disabled would you like to activate the alerts?",
                        MsgYesNo | MsgIconQuestion) == alert_manager_detail::kIdYes) {
            g_AppSettings.alerts_switch = 1;
            SaveSettings();
            alert_manager_detail::ask("To disable the alerts go to Vortanex Settings and uncheck the ScripAlerts checkBox",
                        MsgIconInformation);
        }
        // After the save the fields are cleared and locked: another alert needs a new pick with
        // "..." or Modify from the list's menu.
        alerts.put(key, r);
        // The changed alert is saved: the next alert is a new one, checked
        // against the limit, and never replaces this one.
        endModify();
        // The flag is set on the security's row itself, not on the alert.
        table->row(m_security).alert_flag.store(1);
        setText(kStatus, formatText("Alert for %s saved successfully", display.c_str()));
        fillList();
        // Called after the table changes, so the new alert's security is part of the feed update.
        Update_Feeds_Token();
        resetFields();
        enableFields(false);
    } catch (...) {
        WriteLog(0, "exception while saving");
    }
}

void CAlertManager::endModify()
{
    m_modify = false;
    m_editedKey.clear();
    m_editedName.clear();
}

// The security stays chosen; only the name, the value and the three combos go back to their first
// state.
void CAlertManager::resetFields()
{
    setText(kName, "");
    setText(kValue, "");
    setComboIndex(kType, 0);
    setComboIndex(kCriteria, 0);
    setComboIndex(kFrequency, 0);
}

// Any result other than 1 from the picker, or no index chosen, leaves the dialog as it was.
void CAlertManager::OnChooseSecurity()
{
    CScrip pick(5, nullptr, this);
    if (ui::modalHost().run(pick) != 1 || pick.chosenIndex() < 0)
        return;
    const auto table = SecurityTable::current();
    if (!table || !table->valid(pick.chosenIndex()))
        return;
    m_security = pick.chosenIndex();
    // An alert for the security just chosen is a new alert: the one being
    // changed stays as it is.
    endModify();
    setText(kSecurity, table->row(m_security).displayKey().view());
    setText(kValue, "");
    setText(kName, "");
    enableFields(true);
}

// Fills the fields from a stored alert; an alert or security that is gone leaves them untouched.
// The value shows the decimals the list shows.
void CAlertManager::showAlert(const std::string& key)
{
    const auto r = AlertTable::instance().find(key);
    const auto table = SecurityTable::current();
    if (!r || !table || !table->valid(r->secIndex))
        return;
    m_security = r->secIndex;
    const SecurityRecord& rec = table->row(m_security);
    setText(kSecurity, rec.displayKey().view());
    setComboIndex(kType, r->type);
    setComboIndex(kCriteria, r->criteria == kCriteriaBelow ? 1 : 0);
    setComboIndex(kFrequency, r->recurring ? 1 : 0);
    setText(kValue, formatText("%.*lf", AlertValueDecimals(r->type, rec.market_exchange.view()), r->typed));
    setText(kName, r->name);
}

// Empty when nothing is selected or the index lies past the current rows.
std::string CAlertManager::selectedKey() const
{
    if (m_selected < 0 || m_selected >= static_cast<int>(m_rowKeys.size()))
        return {};
    return m_rowKeys[static_cast<size_t>(m_selected)];
}

// The clicked key is kept in m_editedKey even when m_modify goes false, so a Modify chosen
// afterwards from the menu changes this alert.
void CAlertManager::OnClickListAlerts(int row)
{
    try {
        m_selected = row;
        if (m_list && row >= 0 && row < m_list->topLevelItemCount())
            m_list->setCurrentItem(m_list->topLevelItem(row));
        // Each row keeps the key it was filled from: rebuilding it from the
        // shown texts misses the type names the list and the combo spell
        // differently.
        const std::string key = selectedKey();
        if (key.empty())
            return;
        m_editedKey = key;
        // A key no longer in the table, say one removed by another dialog, still becomes the
        // edited key but loads nothing.
        if (!AlertTable::instance().contains(key))
            return;
        showAlert(key);
        // A clicked alert is only viewed: with the fields locked, Save does nothing until Modify
        // is chosen.
        enableFields(false);
        m_modify = false;
    } catch (...) {
        WriteLog(1, "Exception in CAlertManager::OnClickListAlerts");
    }
}

// The row is selected first, so the menu commands act on the row under the cursor. Exceptions here
// are dropped without a log.
void CAlertManager::OnContextMenu(int row)
{
    try {
        if (m_rowKeys.empty() || row < 0)
            return;
        OnClickListAlerts(row);
        SetAccessTime();
        ui::MenuSpec menu;
        for (const auto& [id, text] : std::vector<std::pair<int, const char*>>{
                 {kModify, "Modify selected Alert"}, {kRemove, "Remove Selected Alert"}, {0, ""},
                 {kClearAll, "Clear All Alerts"}}) {
            ui::MenuItem item;
            // An item with id 0 and empty text.
            item.id = id; // 0: the separator
            item.text = text;
            menu.items.push_back(std::move(item));
        }
        const QPoint at = QCursor::pos();
        switch (ui::prompter().pickMenuCommand(menu, at.x(), at.y())) {
        case kModify:
            OnModifySelected();
            break;
        case kRemove:
            OnRemoveSelected();
            break;
        case kClearAll:
            OnClearAll();
            break;
        default:
            break;
        }
    } catch (...) {
    }
}

// Relies on m_editedKey from the preceding click; saving then erases that key if the new key
// differs. 32767 is Qt's default line-edit length, lifting any bound OnValueChanged set.
void CAlertManager::OnModifySelected()
{
    m_modify = true;
    enableFields(true);
    if (auto* edit = qobject_cast<QLineEdit*>(control(kValue)))
        edit->setMaxLength(32767);
}

void CAlertManager::OnRemoveSelected()
{
    const std::string key = selectedKey();
    if (key.empty() || !AlertTable::instance().contains(key))
        return;
    // Loading the alert first puts its security in kSecurity, which the question and the status
    // then name.
    showAlert(key);
    const std::string display = text(kSecurity);
    if (alert_manager_detail::ask(formatText("Are you sure you want to remove alert %s?", display.c_str()),
                    MsgYesNo | MsgIconQuestion) == alert_manager_detail::kIdNo)
        return;
    AlertTable::instance().erase(key);
    setText(kStatus, formatText("%s Removed from the alert list", display.c_str()));
    setText(kValue, "");
    setText(kName, "");
    // The file is written at once, not only when the dialog closes.
    if (auto alerts = CurrentAlertServices())
        alerts->WriteAlertDataToFile();
    fillList();
}

void CAlertManager::OnClearAll()
{
    if (alert_manager_detail::ask("Are You sure you want to clear all the alerts?", MsgYesNo | MsgIconQuestion) != alert_manager_detail::kIdYes)
        return;
    // Clearing forgets the chosen security and locks the fields, so a new alert starts with a new
    // pick.
    AlertTable::instance().clear();
    fillList();
    setText(kStatus, "All Alerts Cleared");
    enableFields(false);
    m_security = -1;
    if (auto alerts = CurrentAlertServices())
        alerts->WriteAlertDataToFile();
}

// No point in the text lifts the bound; with a point, the text may grow only to the decimals the
// type shows.
void CAlertManager::OnValueChanged()
{
    auto* edit = qobject_cast<QLineEdit*>(control(kValue));
    if (!edit)
        return;
    const std::string value = edit->text().toStdString();
    const size_t point = value.find('.');
    if (point == std::string::npos) {
        edit->setMaxLength(32767);
        return;
    }
    const int type = comboIndex(kType);
    std::string exch;
    const auto table = SecurityTable::current();
    if (table && table->valid(m_security))
        exch = std::string(table->row(m_security).market_exchange.view());
    // The decimals the value shows bound what more is typed after them; a
    // text already longer (a point typed into "12345") is never cut.
    const int most = static_cast<int>(point) + 1 + alert_manager_detail::shownDecimals(type, exch);
    edit->setMaxLength(static_cast<int>(value.size()) <= most ? most : 32767);
}

// Returns 0 when the value box is missing.
int CAlertManager::valueMaxLength() const
{
    const auto* edit = qobject_cast<const QLineEdit*>(control(kValue));
    return edit ? edit->maxLength() : 0;
}

// Leaving g_open first keeps RefreshOpenLists from reaching a dialog being destroyed; the file is
// written on every close, changed or not.
CAlertManager::~CAlertManager()
{
    auto& open = alert_manager_detail::g_open;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    try {
        if (auto alerts = CurrentAlertServices())
            alerts->WriteAlertDataToFile();
    } catch (...) {
        WriteLog(0, "Exception in CAlertManager::OnDestroy");
    }
}

// The dialog lives on the stack for the modal run; a non-empty key opens it to change that alert
// under the given name. Any exception is logged and the dialog is gone.
void OpenAlertManager(QWidget* parent, int security, const std::string& name, const std::string& key)
{
    try {
        SetAccessTime();
        CAlertManager dlg(parent);
        dlg.setSecurity(security);
        if (!key.empty())
            dlg.setModify(key, name);
        ui::modalHost().run(dlg);
    } catch (...) {
        WriteLog(0, "Exception in OnSetAlert");
    }
}
