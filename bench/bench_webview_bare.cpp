// The yardstick for what the login's page adds to the terminal's memory: a
// bare Qt program that shows one local page in a web view, its process
// prepared as the terminal's (the same engine settings: no start-up helper,
// software drawing into the window's own backing store) and the view the
// terminal's own class. With --no-view it shows the same window without the
// view, so the two runs' difference is what the view and its page add to a
// program that does nothing else. bench_memory runs both beside the terminal.
//   bench_webview_bare [--no-view] PAGE
// Prints "shown" once the window is up and, with the view, the page has
// loaded; then runs until it is stopped.
#include "ui/webengine_browser_view.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QUrl>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    bool view = true;
    const char* page = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-view") == 0)
            view = false;
        else
            page = argv[i];
    }
    if (view && !page) {
        std::fprintf(stderr, "usage: bench_webview_bare [--no-view] PAGE\n");
        return 2;
    }
    ui::WebEngineBrowserView::prepareProcess(); // before the application object, as the terminal
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("bench_webview_bare");
    window.resize(1400, 800);
    auto shown = [] {
        std::printf("shown\n");
        std::fflush(stdout);
    };
    if (view) {
        auto* browser = new ui::WebEngineBrowserView(&window);
        window.setCentralWidget(browser->widget());
        QObject::connect(browser, &ui::BrowserView::loadFinished, browser, [shown](bool ok) {
            if (ok)
                shown();
            else
                std::fprintf(stderr, "the page did not load\n");
        });
        window.show();
        browser->navigate(QUrl::fromLocalFile(QString::fromLocal8Bit(page)));
    } else {
        window.setCentralWidget(new QLabel("no view", &window));
        window.show();
        QMetaObject::invokeMethod(&app, shown, Qt::QueuedConnection);
    }
    return app.exec();
}
