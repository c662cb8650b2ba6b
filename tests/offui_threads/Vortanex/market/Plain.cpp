// A window that starts its downloads on threads of its own: a detached
// worker and a second joined thread make no exchange the program's end can
// end, each named by the check; the joined thread that holds an exchange
// first thing is fine.
void Plain::refresh()
{
    pf::Worker::start("PlainDownload", [this] { RequestServer(m_request); });
    m_worker = std::thread([this] {
        const OffUiExchange exchange(OffUiKind::Download);
        RequestServer(m_request);
    });
    std::thread other([this] { RequestServer(m_other); });
    other.detach();
    // pf::Worker::start in a comment starts nothing.
}
