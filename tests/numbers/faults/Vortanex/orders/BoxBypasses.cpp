// Ways around a number box's one reading and figures written by the
// desktop's locale, one of each form the check must name, in this order.
// Read by the check as source only; never built.
#include "app/base/BoxNumber.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QString>

#include <cstdlib>
#include <string>

namespace box_bypasses {

// A helper that reads a text it is given, around the readers.
double figureOf(const std::string& text)
{
    return BoxFigure(text).value_or(0);
}

// The pledge dialog's helper, with a conversion of its own.
long quantityOf(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

class CBypassForm {
public:
    std::string text(int id) const;
    double price() const;
    double helper() const;
    double either(bool buy) const;
    long pledged(int k) const;
    long lotsTyped() const;
    int disclosed() const;
    QString written(double v) const;
    QString argued(double v) const;

private:
    static constexpr int kPrice = 1, kTrigger = 2, kSpread = 3, kLots = 4, kQuantity = 5;
    QLineEdit* m_disclosed = nullptr;
};

// The one reading of each box, which makes them number boxes.
double CBypassForm::price() const
{
    const double p = BoxFigure(text(kPrice)).value_or(0) + BoxFigure(text(kSpread)).value_or(0);
    return p + static_cast<double>(BoxWholeNumber(text(kLots)).value_or(0))
        + static_cast<double>(BoxWholeNumber(m_disclosed->text().toStdString()).value_or(0));
}

double CBypassForm::helper() const
{
    return figureOf(text(kSpread));
}

double CBypassForm::either(bool buy) const
{
    return figureOf(BoxNumberText(text(kPrice))) + BoxFigure(text(buy ? kPrice : kTrigger)).value_or(0)
        + figureOf(text(buy ? kTrigger : kPrice));
}

long CBypassForm::pledged(int k) const
{
    return quantityOf(text(kQuantity + k));
}

long CBypassForm::lotsTyped() const
{
    const std::string typed = text(kLots);
    return std::atol(typed.c_str());
}

int CBypassForm::disclosed() const
{
    return m_disclosed->text()
        .toInt();
}

QString CBypassForm::written(double v) const
{
    return QLocale().toString(v, 'f', 2);
}

QString CBypassForm::argued(double v) const
{
    return QString("Price %L1").arg(v);
}

// A validator that rewrites a quantity typed with a comma before the one
// reading sees it.
void validated(QLineEdit* box)
{
    box->setValidator(new QIntValidator(0, 99999999, box));
}

} // namespace box_bypasses
