// A window that makes threads of its own, in every way a thread can be made
// or held: each is named by the check at its line, whatever its spelling.
void Plain::refresh()
{
    pf::Worker::start("PlainDownload", [this] { RequestServer(m_request); });
    std::thread other([this] { RequestServer(m_other); });
    auto owned = std::make_unique<std::thread>([this] { RequestServer(m_owned); });
    auto shared = std::make_shared<std::jthread>([this] { RequestServer(m_shared); });
    auto later = std::async (std::launch::async, [this] { RequestServer(m_later); });
    QThreadPool::globalInstance()->start([this] { RequestServer(m_pooled); });
    QtConcurrent::run([this] { RequestServer(m_concurrent); });
    m_pool = std::make_unique<pf::HandlerPool>(2, false, "PlainPool");
    m_parts.push_back(std::thread([this] { RequestServer(m_part); }));
    pthread_create(&m_raw, nullptr, &Plain::rawEntry, this);
    /* std::thread in a comment makes nothing */ m_loader.start();
    // QThread in a comment makes nothing, nor "std::thread" in a text:
    WriteLog(0, "std::thread of the text");
}

// A thread held for later, and a class that is a thread.
class Loader : public QThread {
    std::thread m_thread{};
};
