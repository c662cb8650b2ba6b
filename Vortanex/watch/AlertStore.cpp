/*
 * Connects the frame's alert services and the feed to the program-wide AlertTable. The frame's
 * side reads and writes the user's alerts file and shows the popup, and a reload handler
 * registered in the constructor rebinds alerts after a security download. On the feed's side,
 * claimCheck runs the table's lock-free threshold test and then claims a per-security gate, while
 * check releases that gate, runs CheckAlerts and shows a popup when an alert fires. The sound
 * service, its folder and the manager opener are process-wide statics under one mutex, written by
 * the setters and read by playAlertSound and openManager. Reading, writing and checking return
 * quietly when SecurityTable::current() has no table.
 */
#include "watch/AlertStore.h"

#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "frame/CMainFrame.h"
#include "server/AlertSound.h"
#include "server/SecurityTable.h"
#include "watch/AlertCheck.h"
#include "watch/AlertTable.h"
#include "watch/CAlertManager.h"
#include "watch/CAlertPopUp.h"
#include "frame/WatchOpeners.h"

#include "pf/clock.h"
#include "pf/paths.h"
#include "ui/modal_host.h"

#include <atomic>
#include <mutex>

namespace alert_store_detail {
namespace {

// Per-security pending marks, shared by every thread that calls claimCheck and check.
AlertCheckGate g_gate;

std::mutex g_mutex;
pf::SoundService* g_sound = nullptr;             // guarded by g_mutex
std::filesystem::path g_soundRoot;               // guarded by g_mutex
AlertStore::ManagerOpener g_managerOpener;       // guarded by g_mutex

} // namespace
} // namespace alert_store_detail

AlertStore::AlertStore(std::filesystem::path dataFolder) : m_dataFolder(std::move(dataFolder))
{
    // The handler ignores the table before the reload and rebinds against the one after it;
    // m_reload keeps the registration.
    m_reload = SecurityReload::instance().add("alerts", [](const SecurityTable&, SecurityTable& after) {
        RebindAlerts(after);
        return SecurityReload::Outcome{};
    });
}

std::vector<std::string> RebindAlerts(SecurityTable& after)
{
    AlertTable& alerts = AlertTable::instance();
    // Alerts whose security is gone move to the set-aside lines rather than being deleted, and
    // their keys come back here.
    std::vector<std::string> gone = alerts.rebind(after);
    // The new table's rows carry no alert marks: without them a crossing
    // would never be checked.
    for (int security : alerts.securities())
        after.row(security).alert_flag.store(1);
    // The user sees a box only when some alert lost its security, with one key per line under the
    // explanation.
    if (!gone.empty()) {
        std::string text = "These alerts are set aside: their security is no longer in the security file. They "
                           "are kept, and come back when it is.";
        for (const std::string& key : gone) {
            WriteLog(0, "Alert set aside after the security download: " + key);
            text += "\n" + key;
        }
        MsgBoxOk(text);
    }
    return gone;
}

std::vector<int> AlertStore::alertSecurities() const
{
    return AlertTable::instance().securities();
}

std::filesystem::path AlertStore::filePath() const
{
    return AlertsFilePath(m_dataFolder, FixedTextView(pv_user_info.user_id));
}

void AlertStore::ReadAlertDataFromFile()
{
    const auto table = SecurityTable::current();
    if (!table)
        return;
    // A result of -1 (unreadable file) or 0 adds no tokens.
    if (::ReadAlertDataFromFile(AlertTable::instance(), *table, filePath()) > 0)
        AddAlertTokens(); // the alerts' securities are carried with no window open
}

void AlertStore::WriteAlertDataToFile()
{
    const auto table = SecurityTable::current();
    if (!table)
        return;
    ::WriteAlertDataToFile(AlertTable::instance(), *table, filePath());
}

void AlertStore::showAlertPopUp(const AlertPopUpTexts& texts)
{
    const auto record = AlertTable::instance().find(texts.key);
    const bool recurring = record && record->recurring;
    // With no record under the key, recurring is false and the popup is shown as a one-time alert.
    auto* popup = new CAlertPopUp(texts.security, texts.name, texts.description, texts.trackedTime, texts.key,
                                  recurring, CMainFrame::Instance());
    ui::modalHost().showModeless(*popup);
    // A one-time alert is done once its popup is up; a no-op when the alert
    // manager removed it meanwhile.
    if (record && !record->recurring && record->triggered)
        AlertTable::instance().erase(texts.key);
    CAlertManager::RefreshOpenLists();
}

void AlertStore::prefetchCheck(int security)
{
    AlertTable::instance().prefetchThresholds(security);
}

bool AlertStore::claimCheck(int security, const SecurityRecord& row)
{
    // A tick that meets no alert's condition queues nothing.
    return AlertTable::instance().mayFire(security, row) && alert_store_detail::g_gate.claim(security);
}

void AlertStore::check(int security, const QuoteData& claimed)
{
    // Released before the quote is read: a tick after this point starts the
    // next check.
    alert_store_detail::g_gate.release(security);
    const auto table = SecurityTable::current();
    if (!table)
        return;
    // The quote checked is the one that claimed the gate, and the fired alert's tracked time is
    // the current second.
    if (auto fired = CheckAlerts(security, claimed, AlertTable::instance(), *table, pf::clock().nowSeconds()))
        ShowAlertPopUp(fired->security, fired->name, fired->description, fired->trackedText, fired->key);
}

void AlertStore::setSoundService(pf::SoundService* sound, std::filesystem::path soundFolderRoot)
{
    std::lock_guard lock(alert_store_detail::g_mutex);
    alert_store_detail::g_sound = sound;
    alert_store_detail::g_soundRoot = std::move(soundFolderRoot);
}

void AlertStore::playAlertSound()
{
    // The lock is held through AlertSoundThread, so setSoundService waits for it to return and
    // cannot swap the service mid-call.
    std::lock_guard lock(alert_store_detail::g_mutex);
    if (alert_store_detail::g_sound)
        AlertSoundThread(0, *alert_store_detail::g_sound, pf::Paths(alert_store_detail::g_soundRoot));
}

void AlertStore::setManagerOpener(ManagerOpener opener)
{
    std::lock_guard lock(alert_store_detail::g_mutex);
    alert_store_detail::g_managerOpener = std::move(opener);
}

void AlertStore::openManager(int security, const std::string& name, const std::string& key)
{
    ManagerOpener opener;
    {
        std::lock_guard lock(alert_store_detail::g_mutex);
        opener = alert_store_detail::g_managerOpener;
    }
    if (opener)
        opener(security, name, key);
    else
        TellNotAvailable("Alert Manager");
}
