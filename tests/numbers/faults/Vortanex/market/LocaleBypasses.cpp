// Figures written by the desktop's locale and plots without the program's
// fixed figures that a first look misses, and a number box read through
// another object, one of each form the check must name, in this order.
// Read by the check as source only; never built.
#include "app/base/BoxNumber.h"
#include "market/PlotFigures.h"

#include <qcustomplot.h>

#include <QLocale>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

namespace locale_bypasses {

class COtherForm {
public:
    std::string text(int id) const;
    static constexpr int kLimit = 7;
};

class CBypassChart {
public:
    QString kept(double v) const;
    double system(const QString& text) const;
    QString widgets(QWidget* w, double v) const;
    std::unique_ptr<QCustomPlot> madeUnique(QWidget* parent);
    void twoPlots(QWidget* parent);
    double limit() const;
    double otherLimit() const;

private:
    QCustomPlot m_plot;
    COtherForm* m_other = nullptr;
};

// The one reading of the other form's box, which makes it a number box.
double CBypassChart::limit() const
{
    return BoxFigure(m_other->text(COtherForm::kLimit)).value_or(0);
}

QString CBypassChart::kept(double v) const
{
    QLocale desktop;
    return desktop.toString(v, 'f', 2);
}

double CBypassChart::system(const QString& text) const
{
    const QLocale mine = QLocale::system();
    return mine.toDouble(text);
}

QString CBypassChart::widgets(QWidget* w, double v) const
{
    return w->locale().toString(v);
}

std::unique_ptr<QCustomPlot> CBypassChart::madeUnique(QWidget* parent)
{
    auto plot = std::make_unique<QCustomPlot>(parent);
    plot->xAxis->setLabel("Value");
    return plot;
}

void CBypassChart::twoPlots(QWidget* parent)
{
    auto* fixed = new QCustomPlot(parent);
    auto* second = new QCustomPlot(parent);
    UseFixedFigures(*fixed);
    second->yAxis->setLabel("Net");
}

double CBypassChart::otherLimit() const
{
    return std::stod(m_other->text(COtherForm::kLimit));
}

} // namespace locale_bypasses
