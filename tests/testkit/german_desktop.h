#pragma once
// A comma-decimal desktop for the scope of a test: the application's
// default locale is German while it lasts (what widgets and validators made
// meanwhile take), and the one before comes back when the scope ends, also
// when an assertion ends the test early.
#include <QLocale>

namespace testkit {

class GermanDesktop {
public:
    GermanDesktop() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanDesktop() { QLocale::setDefault(m_before); }
    GermanDesktop(const GermanDesktop&) = delete;
    GermanDesktop& operator=(const GermanDesktop&) = delete;

private:
    QLocale m_before;
};

} // namespace testkit
