// A plot made without the program's fixed figures. Read by the check as
// source only; never built.
#include <qcustomplot.h>

namespace plot_bypass {

QCustomPlot* scannerPlot(QWidget* parent)
{
    auto* plot = new QCustomPlot(parent);
    plot->xAxis->setLabel("Change %");
    return plot;
}

} // namespace plot_bypass
