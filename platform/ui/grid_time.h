#pragma once
// Grid cells that show a date, a time or both are sorted by the moment they
// name, not by their text: "05-12-2026 09:15:00" comes after
// "28-11-2026 15:30:00", and "9:05:00 AM" before "1:10:00 PM".
#include <QString>

#include <optional>

namespace ui {

// The moment a cell's text names: a date ("28-11-2026", "28/11/2026",
// "28-Nov-2026", "2026-11-28") with an optional time after a blank, or a time
// of day alone ("15:30:00", "3:30 PM"). Anything else (a number, a name, a
// blank cell) names none.
struct CellTime {
    bool hasDate = false;
    long long seconds = 0; // from 1 January 1970 with a date, else from midnight
};
std::optional<CellTime> cellTime(const QString& text);

// The order of two cells when either names a moment: by the moment, a cell
// that names none (a blank one, "-") above every moment and times of day
// alone above dates. nullopt when neither names one: the caller's own rule
// decides. -1, 0 or 1, ascending.
std::optional<int> compareCellTimes(const QString& a, const QString& b);

} // namespace ui
