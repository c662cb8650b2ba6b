// A window that starts its downloads on threads of its own, in every way a
// thread can be started: each makes no exchange the program's end can end
// and is named by the check. The joined thread that holds an exchange first
// thing is fine; one that holds it after its request is not, and it excuses
// no other start of the file.
void Plain::refresh()
{
    pf::Worker::start("PlainDownload", [this] { RequestServer(m_request); });
    Worker::start("NoNamespace", [this] { RequestServer(m_request); });
    m_worker = std::thread([this] {
        const OffUiExchange exchange(OffUiKind::Download);
        RequestServer(m_request);
    });
    std::thread other([this] { RequestServer(m_other); });
    other.detach();
    std::thread braced{[this] { RequestServer(m_braced); }};
    std::thread
        split([this] { RequestServer(m_split); });
    std::jthread joining([this] { RequestServer(m_joining); });
    auto later = std::async (std::launch::async, [this] { RequestServer(m_later); });
    QThread::create([this] { RequestServer(m_qt); })->start();
    QtConcurrent::run([this] { RequestServer(m_concurrent); });
    m_pool = std::make_unique<pf::HandlerPool>(2, false, "PlainPool");
    threads.emplace_back([this] { RequestServer(m_part); });
    std::thread late([this] {
        RequestServer(m_late);
        const OffUiExchange exchange(OffUiKind::Download);
    });
    // pf::Worker::start in a comment starts nothing.
}
