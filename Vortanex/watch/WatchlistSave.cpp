#include "watch/WatchlistSave.h"

// The server headers come before any Qt header: a member of the feed tables
// is named like one of Qt's keyword macros.
#include "server/InternetErrors.h"
#include "server/SecurityTable.h"

#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/TextFormat.h"
#include "watch/CVortanexView.h"
#include "watch/WatchCommands.h"
#include "watch/WatchExchange.h"
#include "watch/WatchlistServer.h"
#include "watch/base/WatchlistTable.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <string>

namespace watchlist_save_detail {
namespace {

constexpr int kYes = 6;
constexpr int kNo = 7;

} // namespace
} // namespace watchlist_save_detail

bool SaveWatchlistRows(int index, const std::vector<int>& order, QWidget* busy)
{
    const WatchlistRecord list = WatchlistTable::instance().record(index);
    const auto table = SecurityTable::current();
    std::vector<WatchRowEntry> entries;
    std::vector<SaveRow> saveRows;
    for (const int position : order) {
        if (position < 0 || position >= static_cast<int>(list.rows.size()))
            continue;
        const WatchRowEntry& e = list.rows[static_cast<size_t>(position)];
        if (!WatchRowCounts(e) || !table || !table->valid(e.securityIndex))
            continue;
        entries.push_back(e);
        const SecurityRecord& s = table->row(e.securityIndex);
        saveRows.push_back({s.token, WatchExchangeName(s.market_exchange.view()), e.state});
    }
    const WatchSession session = CurrentWatchSession();
    const std::string name = list.name;
    const std::string text = SaveWatchlistText(session, name, saveRows);
    if (!RequestFitsEncoding(session.encrypt, text)) {
        MsgBoxInfoCaption("This watch list is too long to be sent with this session's encryption. Remove some "
                          "scrips and save again.",
                          "Save Watchlist Error");
        return false;
    }
    WriteLog(3, text);
    WatchReply reply;
    ServerAccess& server = WatchServerAccess();
    // The exit's save is ended by a forced close: the program's end does not
    // wait on the network.
    RunWatchExchange(busy, OffUiKind::ListSave, [&](ExchangeCancel& cancel) {
        reply = ExchangeWatchText(server, session.encrypt, kSaveWatchlistCode, text, &cancel);
    });
    if (reply.status == 407) {
        MsgBoxInfoCaption("Proxy Authentication Failed", "Internet Error");
        return false;
    }
    if (reply.status != 200) {
        MsgBoxInfoCaption(InternetErrorText(reply.status, reply.reason), "Internet Error");
        return false;
    }
    WatchUserMessage(formatTextCapped(511, "%s - %s", name.c_str(), reply.message.substr(0, 150).c_str()));
    if (!reply.hasResult || reply.result != 0 || !reply.hasId) {
        MsgBoxInfoCaption(reply.hasResult && reply.result != 0 ? reply.message
                                                                : "The server's reply to the save could not be read.",
                          "Save Watchlist Error");
        return false;
    }
    // Saved: the rows sent become the list's, in their order, all stored.
    for (WatchRowEntry& e : entries) {
        e.state = 0;
        e.origin = '1';
        e.gridRow = nullptr;
    }
    WatchlistTable& lists = WatchlistTable::instance();
    const int capacity = std::max(lists.record(index).rowCapacity, static_cast<int>(entries.size()));
    lists.replaceRows(index, std::move(entries), capacity);
    lists.update(index, [&](WatchlistRecord& r) { r.id = reply.id; });
    return true;
}

void DiscardWatchlistChanges(int index)
{
    WatchlistTable& lists = WatchlistTable::instance();
    const WatchlistRecord list = lists.record(index);
    if (!WatchlistHasUnsavedWork(list))
        return;
    WriteLog(0, formatTextCapped(511, "Unsaved changes of watch list %s discarded", list.name));
    if (list.type == 1 && list.id == 0) {
        // Never saved: its rows are all changes and go; the list itself
        // stays in the pane, as the question spoke only of its changes.
        lists.update(index, [](WatchlistRecord& r) {
            r.rows.clear();
            r.rowCount = 0;
        });
        return;
    }
    lists.update(index, [](WatchlistRecord& r) {
        for (WatchRowEntry& e : r.rows) {
            if (e.state == 0 || e.token <= 0)
                continue;
            if (e.origin == '1')
                e.state = 0; // the server holds it: as it was at the last save
            else
                e = WatchRowEntry{}; // added since: a free entry
        }
    });
}

namespace watchlist_save_detail {
namespace {

enum class Answer { Go, Discard, Stop };

// The question for one list and its Yes: a save. No is only reported; the
// caller discards when its close goes ahead.
Answer AskWatchlistWork(int index, QWidget* busy, const std::function<bool()>& save)
{
    const WatchlistRecord list = WatchlistTable::instance().record(index);
    if (!WatchlistHasUnsavedWork(list))
        return Answer::Go;
    const int answer =
        MyMessageBox(formatTextCapped(511, "The watch list %s has changes that are not saved. Do you want to save them?",
                                      list.name),
                     kProductCaption, MsgYesNoCancel | MsgIconQuestion);
    if (answer == kNo)
        return Answer::Discard;
    if (answer != kYes)
        return Answer::Stop;
    if (save)
        return save() ? Answer::Go : Answer::Stop;
    std::vector<int> order(list.rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    return SaveWatchlistRows(index, order, busy) ? Answer::Go : Answer::Stop;
}

} // namespace
} // namespace watchlist_save_detail

bool KeepWatchlistWork(int index, QWidget* busy, const std::function<bool()>& save)
{
    using watchlist_save_detail::Answer;
    const Answer answer = watchlist_save_detail::AskWatchlistWork(index, busy, save);
    if (answer == Answer::Discard)
        DiscardWatchlistChanges(index);
    return answer != Answer::Stop;
}

bool KeepAllWatchlistWork(QWidget* busy)
{
    using watchlist_save_detail::Answer;
    const QPointer<QWidget> guard(busy);
    WatchlistTable& lists = WatchlistTable::instance();
    // A No takes effect only when the exit goes ahead: a Cancel for a later
    // list keeps every list as it was, its window showing what it holds.
    std::vector<int> discard;
    for (int index = 0; index < lists.count(); ++index) {
        if (!WatchlistHasUnsavedWork(lists.record(index)))
            continue;
        CVortanexView* shown = nullptr;
        for (CVortanexView* v : CVortanexView::openViews())
            if (v->watchIndex() == index && v->listSource() <= 1)
                shown = v;
        const QPointer<CVortanexView> view(shown);
        const auto saveAsShown = [view]() { return view && view->saveList(true); };
        const Answer answer = watchlist_save_detail::AskWatchlistWork(
            index, guard, shown ? std::function<bool()>(saveAsShown) : std::function<bool()>());
        if (answer == Answer::Stop)
            return false;
        if (answer == Answer::Discard)
            discard.push_back(index);
    }
    for (const int index : discard)
        DiscardWatchlistChanges(index);
    return true;
}

void LogUnsavedWatchlistWork()
{
    const WatchlistTable& lists = WatchlistTable::instance();
    for (int index = 0; index < lists.count(); ++index) {
        const WatchlistRecord list = lists.record(index);
        if (WatchlistHasUnsavedWork(list))
            WriteLog(0, formatTextCapped(511, "Unsaved changes of watch list %s not saved at a forced exit",
                                         list.name));
    }
}
