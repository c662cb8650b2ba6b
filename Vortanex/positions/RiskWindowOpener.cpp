/*
 * Registers the activate and open handlers of the risk report window under five command ids and
 * closes that window when asked. All five ids share one kind function, clamped to 11..15, so the
 * id does not pick the tab; the kind does. Activate brings up the existing CNetPosition instance
 * and selects tab kind-11. Open creates a new view as a feed view and initialises it with the
 * kind.
 */
#include "positions/RiskWindowOpener.h"

#include "app/base/LogWriter.h"
#include "frame/CMainFrame.h"
#include "positions/CNetPosition.h"
#include "positions/NetPositionFeed.h"
#include "frame/WindowOpeners.h"
#include "ui/document_area.h"

#include <QMdiSubWindow>

#include <algorithm>

namespace {

constexpr int kRiskWindowSlotType = 2; // the open-window table's type of this window

} // namespace

void InstallRiskReportWindow(CMainFrame* frame, std::function<int()> riskKind)
{
    // A missing riskKind gives 11, which is tab 0; a kind of 17 clamps to 15, which is tab 4.
    auto kind = [riskKind] { return std::clamp(riskKind ? riskKind() : 11, 11, 15); };
    for (int id = 33214; id <= 33218; ++id) {
        AppWindowServices::Window& w = appWindowServices().windows[id];
        w.activate = [frame, kind] {
            CNetPosition* view = CNetPosition::Instance();
            // With no instance, activate reports false and changes nothing.
            if (!view)
                return false;
            // Brought up as a document of its area: a minimised window is
            // restored, one among the tabs stays a tab.
            auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
            if (sub && sub->isMinimized())
                sub->showNormal();
            // Falls back to activateWindow when there is no frame or document area, or when the
            // area does not activate the view.
            if (!(frame && frame->Documents() && frame->Documents()->activateDocument(view)))
                view->activateWindow();
            view->SelectReportTab(kind() - 11);
            return true;
        };
        w.open = [frame, kind] {
            if (!frame)
                return false;
            auto* view = new CNetPosition();
            frame->OpenFeedView(view, QStringLiteral("Net Position"), view->feed(), kRiskWindowSlotType, -1);
            view->OnInitialUpdate(kind());
            return true;
        };
    }
}

void CloseRiskReportWindow()
{
    if (CNetPosition* view = CNetPosition::Instance()) {
        WriteLog(0, "The security master changed: the risk report window closes");
        view->Close_Window();
    }
}
