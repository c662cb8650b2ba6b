#pragma once
// A real squid for one test: started in a temporary folder on a free loopback
// port with basic authentication for a throw-away user, forwarding only to
// loopback addresses, stopped (and its folder removed) at the end. A test
// that needs it skips with missingReason() when squid is not installed
// (scripts/setup installs it).
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace squidtest {

inline constexpr const char* kSquid = "/usr/sbin/squid";
inline constexpr const char* kBasicHelper = "/usr/lib/squid/basic_ncsa_auth";

class SquidProxy {
public:
    static constexpr const char* kUser = "vxproxy";
    static constexpr const char* kPassword = "Pr0xy-secret";

    // Empty when squid and its basic-authentication helper are there.
    static std::string missingReason()
    {
        for (const char* file : {kSquid, kBasicHelper})
            if (::access(file, X_OK) != 0)
                return std::string("squid is not installed (") + file + " missing; scripts/setup installs it)";
        return {};
    }

    SquidProxy() = default;
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;
    ~SquidProxy() { stop(); }

    // Starts squid and waits until it accepts connections; false with the
    // reason in error.
    bool start(std::string* error)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx_squid_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return fail(error, "mkdtemp failed");
        m_dir = pattern;
        std::string hash;
        if (!passwordHash(hash))
            return fail(error, "openssl could not hash the proxy password");
        write("passwd", std::string(kUser) + ":" + hash + "\n");
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            write("squid.conf", config());
            // Squid started as root runs as its own user, which must reach the folder.
            if (::geteuid() == 0) {
                if (const passwd* pw = ::getpwnam("proxy")) {
                    for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir))
                        (void)::chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
                    (void)::chown(m_dir.c_str(), pw->pw_uid, pw->pw_gid);
                }
            }
            if (launch() && waitListening())
                return true;
            stopProcess();
        }
        return fail(error, "squid did not start: " + read("cache.log"));
    }

    void stop()
    {
        stopProcess();
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
            m_dir.clear();
        }
    }

    int port() const { return m_port; }
    // "http://127.0.0.1:port", as http_proxy names it.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // The access log's lines so far (one per finished exchange, refusals included).
    std::vector<std::string> accessLog() const
    {
        std::vector<std::string> lines;
        std::istringstream in(read("access.log"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }
    // The refusals once `expected` of them have been logged (or ten seconds
    // have passed) and a moment more: squid writes a line once an exchange
    // has ended, a little after the client saw it, so a count read at once
    // can be short and one more line can still come.
    int refusalsOnceLogged(int expected) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (refusals() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return refusals();
    }
    // How many exchanges the proxy refused for want of credentials.
    int refusals() const
    {
        int n = 0;
        for (const std::string& line : accessLog())
            if (line.find("/407 ") != std::string::npos)
                ++n;
        return n;
    }

private:
    static bool fail(std::string* error, const std::string& text)
    {
        if (error)
            *error = text;
        return false;
    }

    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    bool passwordHash(std::string& hash) const
    {
        const std::string command = "openssl passwd -1 -salt vxsquid1 '" + std::string(kPassword) + "'";
        FILE* p = ::popen(command.c_str(), "r");
        if (!p)
            return false;
        char line[256] = {};
        const bool ok = std::fgets(line, sizeof line, p) != nullptr;
        ::pclose(p);
        hash = line;
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
            hash.pop_back();
        return ok && hash.rfind("$1$", 0) == 0;
    }

    std::string config() const
    {
        const std::string d = m_dir.string();
        std::ostringstream c;
        c << "http_port 127.0.0.1:" << m_port << "\n"
          << "pid_filename " << d << "/squid.pid\n"
          << "cache_log " << d << "/cache.log\n"
          << "access_log stdio:" << d << "/access.log\n"
          << "buffered_logs off\n"
          << "cache deny all\n"
          << "cache_mem 8 MB\n"
          << "coredump_dir " << d << "\n"
          << "visible_hostname localhost\n"
          << "pinger_enable off\n"
          << "shutdown_lifetime 0 seconds\n"
          << "auth_param basic program " << kBasicHelper << " " << d << "/passwd\n"
          << "auth_param basic children 2\n"
          << "auth_param basic realm vortanex-test\n"
          << "acl authed proxy_auth REQUIRED\n"
          // Only loopback targets: nothing a test starts ever leaves the machine.
          << "acl loopback dst 127.0.0.0/8 ::1\n"
          << "http_access deny !loopback\n"
          << "http_access allow authed\n"
          << "http_access deny all\n";
        return c.str();
    }

    bool launch()
    {
        const std::string conf = (m_dir / "squid.conf").string();
        std::vector<std::string> args = {kSquid, "-N", "-f", conf};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (m_dir / "squid.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = ::posix_spawn(&m_pid, kSquid, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = 0;
        return rc == 0;
    }

    bool waitListening() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                return false;
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (up)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stopProcess()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = 0;
    }

    void write(const char* name, const std::string& text) const
    {
        std::ofstream out(m_dir / name, std::ios::trunc);
        out << text;
    }
    std::string read(const char* name) const
    {
        std::ifstream in(m_dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path m_dir;
    int m_port = 0;
    pid_t m_pid = 0;
};

} // namespace squidtest
