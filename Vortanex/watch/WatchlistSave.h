#pragma once
// Keeping the user's watch-list work: the save request for a list's rows,
// and the question asked before work the server does not have would be lost
// (at the exit, the logout, or when a changed list's window closes). UI
// thread; a save runs on a worker while the given window shows busy, so the
// UI thread never waits on the network.
#include <functional>
#include <vector>

class QWidget;

// Saves the list at `index` with the save request: the rows at `order`
// (positions in its row array) that count, in that order. On success the
// list holds just those rows, all stored, takes the server's id and the call
// returns true; otherwise the user was told why, the list is as it was and
// the call returns false.
bool SaveWatchlistRows(int index, const std::vector<int>& order, QWidget* busy);

// Drops a list's unsaved work: rows added go, rows removed come back. A new
// list never saved keeps its place in the pane, empty.
void DiscardWatchlistChanges(int index);

// Asks whether to save the unsaved work of the list at `index`, naming it:
// Yes saves it (by `save` when given, else its rows in their array order),
// No discards it, Cancel keeps it. False when the caller must stop: Cancel,
// or a save that failed (said to the user). A list without unsaved work
// asks nothing and gives true.
bool KeepWatchlistWork(int index, QWidget* busy, const std::function<bool()>& save = {});

// The same for every list with unsaved work, one question each, in the
// table's order; a list that an open window shows is saved as it shows it.
// False as soon as one answer stops (the rest are not asked); the lists
// answered No are discarded only when every answer let the close go ahead.
bool KeepAllWatchlistWork(QWidget* busy);

// For a close that asks nothing (a forced exit): names in the log each list
// whose changes go unsaved.
void LogUnsavedWatchlistWork();
