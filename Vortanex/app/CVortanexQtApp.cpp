#include "app/CVortanexQtApp.h"

#include "app/base/LogWriter.h"
#include "server/FeedState.h"

#include <QPixmapCache>

#include <clocale>

namespace {
// The style keeps pictures of what it drew (button panels, frames) to draw
// them again by copying. Its default room, 10 MiB, fills with the ribbon's
// and the tool bars' large panels over the session and is held to the end;
// their gradients are cheap to draw again. The small pieces drawn over and
// over (arrows, check marks, scroll-bar parts) still fit in this.
constexpr int kStylePictureCacheKiB = 1024;
} // namespace

void LimitStylePictureCache() { QPixmapCache::setCacheLimit(kStylePictureCacheKiB); }

CVortanexQtApp::CVortanexQtApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // Qt has just applied the desktop's locale to the C library; numbers in
    // files, requests and replies keep the full stop whatever the desktop
    // writes. The program's own number functions name the "C" locale
    // themselves; this covers what a library does with the C library's.
    std::setlocale(LC_NUMERIC, "C");
    LimitStylePictureCache();
    // The program ends through its own close path (ui::runProgramLoop), not
    // when its last window closes: a login dialog closing before the frame
    // exists, or the frame closing while another window stays, says nothing.
    setQuitOnLastWindowClosed(false);
}

bool CVortanexQtApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        WriteLog(0, "Exception in Run()!!!");
        if (!IsLoggedIn())
            QCoreApplication::exit(1);
        return false;
    }
}
