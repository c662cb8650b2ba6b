// The HTTP reply path: whatever bytes a server answers, through libcurl into
// the library's client (MyAsync) and read as the program reads a reply, in
// pieces of 10,240 bytes. A loopback server of this target answers every
// request with the input and closes the connection.
// Properties: a read never gives more than it was asked for, and the byte
// after it is a NUL; the body is no larger than the reply's bytes; after the
// end a read gives -1 and leaves the buffer alone.
#include "../FuzzTarget.h"

#include "MyAsync.h"
#include "pf/http_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_replies {

namespace {

// Serves each connection in turn: reads the request's head, writes the
// current reply, ends its side and waits for the client's close (so that no
// reset cuts the reply short).
class ReplyServer {
public:
    ReplyServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fuzz::fail(__FILE__, __LINE__, "no loopback port");
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach(); // lives as long as the process
    }
    int port() const { return m_port; }
    void setReply(std::string_view reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply.assign(reply);
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            std::string reply;
            {
                std::lock_guard lock(m_mutex);
                reply = m_reply;
            }
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_reply; // guarded by m_mutex
};

} // namespace

FUZZ_TARGET(http_replies)
{
    static ReplyServer* const server = new ReplyServer; // the accepting thread keeps it
    static pf::HttpSession* const session = [] {
        auto* s = new pf::HttpSession;
        s->setProxy(std::string()); // the loopback server only, whatever the environment says
        return s;
    }();
    server->setReply(fuzz::text(data, size));

    MyAsync client(session, 0, nullptr, nullptr, 50);
    client.SyncDirect(0, 0, server->port(), "GET", "127.0.0.1", "/reply", "");
    constexpr long kPiece = 10240;
    std::vector<unsigned char> buffer(kPiece + 1);
    size_t body = 0;
    for (;;) {
        const int n = client.ReadHttpData(buffer.data(), kPiece);
        if (n == -1)
            break;
        FUZZ_CHECK(n >= 0 && n <= kPiece);
        FUZZ_CHECK(buffer[size_t(n)] == '\0');
        body += size_t(n);
        FUZZ_CHECK(body <= size);
    }
    unsigned char keep[4] = {'k', 'e', 'p', 0};
    FUZZ_CHECK(client.ReadHttpData(keep, 3) == -1);
    FUZZ_CHECK(std::memcmp(keep, "kep", 4) == 0);
    client.Close();
}

} // namespace http_replies
