/*
 * Reads cell text that is a date, a time of day, or a date followed by a time, and turns it into
 * seconds so grid cells can be ordered by time. cellTime moves one TimeTextReader over the text.
 * readDate and readTime each advance the reader's shared position as they match, and the caller
 * rewinds with setPos when an attempt fails. compareCellTimes parses both texts and orders them: a
 * text that is not a time ranks below one that is, an undated time below a dated one, and equal
 * kinds go by seconds.
 */
#include "ui/grid_time.h"

namespace ui {
namespace {
namespace grid_time_detail {

// A reader over the text; every step either takes what it expects or fails.
class TimeTextReader {
public:
    // Keeps a reference, so the text must outlive the reader.
    explicit TimeTextReader(const QString& text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    void skipBlanks()
    {
        while (!atEnd() && peek().isSpace())
            ++m_pos;
    }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // 1 to maxDigits ASCII digits.
    bool number(int maxDigits, int& out, int* count = nullptr)
    {
        int n = 0;
        out = 0;
        while (n < maxDigits && !atEnd() && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9')) {
            out = out * 10 + (peek().unicode() - '0');
            ++m_pos;
            ++n;
        }
        if (count)
            *count = n;
        // Fails when another digit follows, so "12345" read with maxDigits 4 fails rather than
        // being split after four digits.
        return n > 0 && (atEnd() || !peek().isDigit());
    }
    // A month's three-letter name, any case.
    bool monthName(int& month)
    {
        static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
        const QString word = m_text.mid(m_pos, 3).toLower();
        for (int i = 0; i < 12; ++i) {
            if (word == QLatin1String(names[i])) {
                month = i + 1;
                m_pos += 3;
                // The name must end the word: "marc" matches "mar" but then fails.
                return atEnd() || !peek().isLetter();
            }
        }
        return false;
    }
    qsizetype pos() const { return m_pos; }
    void setPos(qsizetype p) { m_pos = p; }

private:
    const QString& m_text;
    qsizetype m_pos = 0;
};

// The year is shifted to start in March so that the leap day falls last. For example, 1970-01-01
// gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
long long daysFromCivil(int y, int m, int d)
{
    // Days from 1 January 1970 of a date of the proleptic Gregorian calendar.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool validDate(int y, int m, int d)
{
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return y >= 1900 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1];
}

bool readDate(TimeTextReader& r, long long& days)
{
    int a = 0, digitsA = 0;
    if (!r.number(4, a, &digitsA))
        return false;
    const QChar sep = r.peek();
    if (sep != QLatin1Char('-') && sep != QLatin1Char('/') && sep != QLatin1Char(' '))
        return false;
    r.take(sep);
    int y = 0, m = 0, d = 0;
    // Four leading digits mean year first, and only '-' is accepted. Otherwise the day comes
    // first, then a month name or (not with a blank separator) a number, then the same separator
    // and a four-digit year, as in "28 Nov 2026", "28/11/2026" or "28-nov-2026".
    if (digitsA == 4) { // 2026-11-28
        if (sep != QLatin1Char('-') || !r.number(2, m) || !r.take(sep) || !r.number(2, d))
            return false;
        y = a;
    } else {
        d = a;
        if (!r.monthName(m)) {
            if (sep == QLatin1Char(' ') || !r.number(2, m))
                return false;
        }
        int digitsY = 0;
        if (!r.take(sep) || !r.number(4, y, &digitsY) || digitsY != 4)
            return false;
    }
    if (!validDate(y, m, d))
        return false;
    days = daysFromCivil(y, m, d);
    return true;
}

bool readTime(TimeTextReader& r, long long& seconds)
{
    int h = 0, mi = 0, s = 0;
    if (!r.number(2, h) || !r.take(QLatin1Char(':')) || !r.number(2, mi))
        return false;
    if (r.take(QLatin1Char(':')) && !r.number(2, s))
        return false;
    if (mi > 59 || s > 59)
        return false;
    // Blanks before an AM/PM marker belong to it. Without a marker the position goes back, so
    // trailing blanks stay for the caller's end check.
    const qsizetype before = r.pos();
    r.skipBlanks();
    const QChar marker = r.peek().toUpper();
    bool pm = false, half = false;
    if (marker == QLatin1Char('A') || marker == QLatin1Char('P')) {
        pm = marker == QLatin1Char('P');
        r.take(r.peek());
        if (!r.take(QLatin1Char('M')) && !r.take(QLatin1Char('m')))
            return false;
        half = true;
    } else {
        r.setPos(before);
    }
    if (half) {
        if (h < 1 || h > 12)
            return false;
        // 12 AM becomes hour 0 and 12 PM stays 12, so "12:30 am" gives 1800 seconds.
        h = h % 12 + (pm ? 12 : 0);
    } else if (h > 23) {
        return false;
    }
    seconds = h * 3600LL + mi * 60LL + s;
    return true;
}

} // namespace grid_time_detail
} // namespace

std::optional<CellTime> cellTime(const QString& text)
{
    // Most cells are numbers or names: they fail at their first characters.
    grid_time_detail::TimeTextReader r(text);
    r.skipBlanks();
    if (r.atEnd() || !r.peek().isDigit())
        return std::nullopt;
    const qsizetype start = r.pos();
    CellTime t;
    long long days = 0;
    if (grid_time_detail::readDate(r, days)) {
        t.hasDate = true;
        long long secs = 0;
        const qsizetype afterDate = r.pos();
        r.skipBlanks();
        // A time after a date needs at least one blank before it. If there is none, or the time
        // does not parse, the reader rewinds to just after the date, and any leftover text then
        // fails at the end check.
        if (r.pos() == afterDate || !grid_time_detail::readTime(r, secs)) {
            r.setPos(afterDate);
            secs = 0;
        }
        // Counts seconds from midnight of 1 January 1970.
        t.seconds = days * 86400 + secs;
    } else {
        r.setPos(start);
        if (!grid_time_detail::readTime(r, t.seconds))
            return std::nullopt;
    }
    r.skipBlanks();
    if (!r.atEnd())
        return std::nullopt;
    return t;
}

std::optional<int> compareCellTimes(const QString& a, const QString& b)
{
    const std::optional<CellTime> x = cellTime(a);
    const std::optional<CellTime> y = cellTime(b);
    // Neither text is a time, so no order is given here.
    if (!x && !y)
        return std::nullopt;
    // A text that parses ranks above one that does not, whichever side it is on.
    if (!x || !y)
        return x ? 1 : -1;
    if (x->hasDate != y->hasDate)
        return x->hasDate ? 1 : -1;
    return x->seconds < y->seconds ? -1 : (x->seconds > y->seconds ? 1 : 0);
}

} // namespace ui
