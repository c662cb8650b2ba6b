#include "ui/modal_host.h"

#include "ui/form.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

#include "pf/log.h"

#include <atomic>

namespace ui {
namespace modal_host_detail {
namespace {
std::atomic<ModalHost*> g_host{nullptr};

// The host of the program's end: a form that would wait for an answer is
// cancelled unshown, and no new window opens.
class ClosingModalHost final : public ModalHost {
public:
    int run(Form& form) override
    {
        pf::logLine(0, "Not shown at the program's end: " + form.name());
        return Cancel;
    }
    void showModeless(Form& form) override { pf::logLine(0, "Not shown at the program's end: " + form.name()); }
};
} // namespace
} // namespace modal_host_detail

int QtModalHost::run(Form& form)
{
    if (!UiThread::requireCurrent("QtModalHost::run"))
        return Cancel;
    form.prepare();
    if (form.isFinished()) // onInit may already close the form
        return form.outcome();
    const int result = form.exec();
    return form.isFinished() ? form.outcome() : result;
}

void QtModalHost::showModeless(Form& form)
{
    if (!UiThread::requireCurrent("QtModalHost::showModeless"))
        return;
    form.prepare();
    form.show();
    form.raise();
    form.activateWindow();
}

ModalHost& modalHost()
{
    static QtModalHost qtHost;
    static modal_host_detail::ClosingModalHost closingHost;
    if (questionsEnded())
        return closingHost;
    ModalHost* host = modal_host_detail::g_host.load(std::memory_order_acquire);
    return host ? *host : qtHost;
}

void setModalHost(ModalHost* host)
{
    modal_host_detail::g_host.store(host, std::memory_order_release);
}

} // namespace ui
