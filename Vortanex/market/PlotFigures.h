#pragma once
// A plot's tick labels are figures on screen: they keep the program's fixed
// format (a full stop, no group separators) whatever the desktop's locale,
// which the plotting library follows through its widget's own locale. Every
// plot the program makes is given it as it is made. UI thread.
#include <QLocale>
#include <QWidget>

inline void UseFixedFigures(QWidget& plot)
{
    QLocale fixed = QLocale::c();
    fixed.setNumberOptions(QLocale::OmitGroupSeparator);
    plot.setLocale(fixed);
}
