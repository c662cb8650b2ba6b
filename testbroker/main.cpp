// The testbroker program: the broker's servers on loopback for running the
// terminal by hand or from scripts/run.
#include "BrokerText.h"
#include "TestBroker.h"

#include <pf/log.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Set by the signal handler and polled by main's wait loop; volatile sig_atomic_t makes the write
// from the handler visible to the loop.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

const char kHelp[] =
    "Usage: testbroker [options]\n"
    "Serves on 127.0.0.1 everything the terminal talks to: session and account\n"
    "exchanges, start-up look-ups, master file downloads and the feed.\n"
    "\n"
    "  --help               this text\n"
    "  --demo               move quotes of subscribed securities, indices and send\n"
    "                       broadcast messages; runs until stopped (Ctrl+C)\n"
    "  --port N             HTTP port for every path (default: ephemeral)\n"
    "  --feed-port N        feed port, TCP and HTTP stream (default: ephemeral)\n"
    "  --udp-port N         the terminal's UDP feed port (Mcast_Port); default: no UDP\n"
    "  --tls                also serve HTTPS, with a test CA generated at start\n"
    "  --https-port N       HTTPS port (default: ephemeral)\n"
    "  --tls-dir DIR        where ca.pem, server.pem and server.key are written\n"
    "  --segment-access C   the login's fourth segment-access flag (default 0; 4 with\n"
    "                       Connect_Type 2 sends the stream's texts on its connection)\n"
    "  --securities N       size of the security universe (default 3000)\n"
    "  --seed N             seed of the universe and the demo market (default 1)\n"
    "  --encryption N       request encoding announced by ED=19: 0 plain, 1 Base64, 2 RSA\n"
    "  --keys DIR           folder of rsa1_private.pem and rsa2_private.pem\n"
    "  --tick-ms N          demo market step (default 1000)\n"
    "  --broadcast-minutes N  demo: one exchange or general message every N\n"
    "                       minutes (default 20; 0 = none)\n"
    "  --idle-minutes N     the idle limit the login gives: the terminal logs out\n"
    "                       after N minutes without an action (default 480; 0 = none)\n"
    "  --user ID:PASSWORD[:CLIENT]  add a user, an account of its own: client code\n"
    "                       CLIENT (5 letters and digits, as every client box of the\n"
    "                       terminal takes one), else one made from its id; the id is\n"
    "                       1 to 10 letters, digits or '_' and ends at the first ':',\n"
    "                       the password 1 to 10 characters (not beginning \"digest:\");\n"
    "                       with two ':' or more the text after the last one is the\n"
    "                       client code, so a password holding ':' is given with its\n"
    "                       client code (U2:pa:ss:CL002); each id once; U1:Test@123 of\n"
    "                       client ABC12 always exists\n"
    "  --dealer ID:PASSWORD[:CLIENT]  the same for a dealer, who orders and reads\n"
    "                       the accounts --clients lists for it beside its own\n"
    "  --admin ID:PASSWORD[:CLIENT]   the same for an administrator\n"
    "  --clients ID=CODE[,CODE...]    the client codes a dealer or administrator\n"
    "                       acts for (ID=ABC12,XYZ99)\n"
    "\n"
    "Once running it prints its ports and the value for VORTANEX_CONNECT_TO.\n";

// Accepts only whole base-10 text within [min, max]: an empty text, trailing characters or an
// out-of-range value fail and leave *out untouched. strtol's overflow result lands outside every
// range used here, so it fails as well.
bool number(const char* text, long min, long max, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// "ID:PASSWORD[:CLIENT]": the id ends at the first ':'; with a further ':'
// the text after the last one is the client code.
bool parseUser(const std::string& u, std::string* id, std::string* password, std::string* client, std::string* why)
{
    const size_t colon = u.find(':');
    // "U1:" and ":pass" are refused, as is text without any ':'.
    if (colon == std::string::npos || colon == 0 || colon + 1 == u.size()) {
        *why = "needs ID:PASSWORD[:CLIENT]";
        return false;
    }
    *id = u.substr(0, colon);
    *password = u.substr(colon + 1);
    client->clear();
    // With "U2:pa:ss:CL002" the id is "U2", the password "pa:ss" and the client "CL002"; "U2:pass"
    // has no client, and the client code is left empty.
    const size_t last = password->rfind(':');
    if (last == std::string::npos)
        return true;
    *client = password->substr(last + 1);
    password->resize(last);
    if (const std::string refused = tb::clientCodeRefusal(*client); !refused.empty()) {
        *why = refused + "; a password holding ':' is given with its client code after it (ID:PASS:WORD:CLIENT)";
        return false;
    }
    // "U2::CL002" would leave the password empty.
    if (password->empty()) {
        *why = "needs a password";
        return false;
    }
    return true;
}

// "ID:PASSWORD[:CLIENT]" read and judged as the terminal would take it.
bool readUser(const std::string& u, std::string* id, std::string* password, std::string* client, std::string* why)
{
    // After the split, userRefusal judges the id and password; an empty refusal means the user is
    // accepted.
    if (!parseUser(u, id, password, client, why))
        return false;
    *why = tb::userRefusal(*id, *password);
    return why->empty();
}

} // namespace

int main(int argc, char** argv)
{
    tb::BrokerOptions options;
    // type is 'C' for a client user, 'D' for a dealer and 'A' for an administrator.
    struct NewUser {
        std::string id, password, clientCode;
        char type = 'C';
    };
    std::vector<NewUser> users;
    // Checked only after every option is read, so --clients may come before the --dealer or
    // --admin it names.
    std::vector<std::pair<std::string, std::vector<std::string>>> listed; // a dealer's clients
    long broadcastMinutes = 20;
    char segmentAccess = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as a number in [min, max], advancing i past it; a missing or bad
        // value ends the program with status 2.
        auto value = [&](long min, long max) -> long {
            long v = 0;
            if (i + 1 >= argc || !number(argv[i + 1], min, max, &v)) {
                std::cerr << "testbroker: " << a << " needs a number from " << min << " to " << max << "\n";
                std::exit(2);
            }
            ++i;
            return v;
        };
        // Takes the next argument as text, advancing i; at the end of the arguments the program
        // exits with status 2.
        auto text = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "testbroker: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--demo") {
            options.demo = true;
        } else if (a == "--port") {
            options.httpPort = static_cast<uint16_t>(value(0, 65535));
        } else if (a == "--feed-port") {
            options.feedPort = static_cast<uint16_t>(value(0, 65535));
        } else if (a == "--udp-port") {
            options.udpPort = static_cast<uint16_t>(value(0, 65535));
        } else if (a == "--https-port") {
            options.httpsPort = static_cast<uint16_t>(value(0, 65535));
        } else if (a == "--tls") {
            options.tls = true;
        } else if (a == "--tls-dir") {
            options.tlsDir = text();
        } else if (a == "--segment-access") {
            const std::string c = text();
            if (c.size() != 1 || c[0] < '0' || c[0] > '9') {
                std::cerr << "testbroker: --segment-access needs one digit\n";
                return 2;
            }
            segmentAccess = c[0];
        } else if (a == "--securities") {
            options.securities = static_cast<int>(value(1, 300000));
        } else if (a == "--seed") {
            // Seeds range from 0 to 2^31-1.
            options.seed = static_cast<uint64_t>(value(0, 2147483647));
        } else if (a == "--encryption") {
            options.encryption = static_cast<int>(value(0, 2));
        } else if (a == "--keys") {
            options.keyDir = text();
        } else if (a == "--tick-ms") {
            options.demoTickMs = static_cast<int>(value(10, 600000));
        } else if (a == "--broadcast-minutes") {
            broadcastMinutes = value(0, 1440);
        } else if (a == "--idle-minutes") {
            options.idleMinutes = static_cast<int>(value(0, 1440));
        } else if (a == "--user" || a == "--dealer" || a == "--admin") {
            std::string why;
            NewUser user;
            user.type = a == "--dealer" ? 'D' : a == "--admin" ? 'A' : 'C';
            const bool read = readUser(text(), &user.id, &user.password, &user.clientCode, &why);
            // U1 always exists, so it cannot be given again.
            if (read && user.id == "U1") {
                why = "user U1 is the demo's own user (password Test@123): give another id";
            } else if (read && std::any_of(users.begin(), users.end(), [&](const NewUser& u) { return u.id == user.id; })) {
                why = "user " + user.id + " is given twice";
            }
            if (!read || !why.empty()) {
                std::cerr << "testbroker: " << a << ": " << why << "\n";
                return 2;
            }
            users.push_back(std::move(user));
        } else if (a == "--clients") {
            const std::string t = text();
            const size_t eq = t.find('=');
            std::vector<std::string> codes;
            // Splits the text after '=' at each comma: "D1=ABC12,XYZ99" gives two codes, and
            // "D1=ABC12,,XYZ99" gives an empty middle code for clientCodeRefusal to judge. Text
            // without '=' yields no codes at all.
            for (size_t start = eq == std::string::npos ? t.size() : eq + 1; start < t.size();) {
                const size_t comma = t.find(',', start);
                codes.push_back(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                start = comma == std::string::npos ? t.size() : comma + 1;
            }
            // The first refusal found is reported; later codes are not checked once one fails.
            std::string why = eq == std::string::npos || eq == 0 || codes.empty() ? "needs ID=CODE[,CODE...]" : "";
            for (const std::string& code : codes)
                if (why.empty())
                    why = tb::clientCodeRefusal(code);
            if (!why.empty()) {
                std::cerr << "testbroker: --clients: " << why << "\n";
                return 2;
            }
            listed.emplace_back(t.substr(0, eq), std::move(codes));
        } else {
            std::cerr << "testbroker: unknown option " << a << " (see --help)\n";
            return 2;
        }
    }
    // Minutes turned into demo ticks, at least one: 20 minutes at 1000 ms gives 1200 ticks, 1
    // minute at 600000 ms gives 0 and is raised to 1. It is worked out after the loop, so
    // --tick-ms may come after --broadcast-minutes.
    options.broadcastEveryTicks =
        broadcastMinutes == 0 ? 0 : static_cast<int>(std::max(1L, broadcastMinutes * 60000L / options.demoTickMs));
    if (options.httpPort == 80 || options.feedPort == 80 || options.httpsPort == 80) {
        std::cerr << "testbroker: port 80 is never bound; the terminal reaches the broker through VORTANEX_CONNECT_TO\n";
        return 2;
    }
    // Log lines go to stderr, leaving stdout for the ports summary printed below.
    pf::setLogSink([](int, std::string_view line) { std::cerr << line << "\n"; });

    tb::TestBroker broker(options);
    // Users are added before start, so they exist when the servers first answer.
    for (const NewUser& u : users)
        broker.addUser(u.id, u.password, "Test User", u.clientCode, u.type);
    for (const auto& [user, codes] : listed) {
        const auto it = std::find_if(users.begin(), users.end(), [&](const NewUser& u) { return u.id == user; });
        // Only ids given in this run with --dealer or --admin qualify; U1 is not in users and is
        // refused.
        if (it == users.end() || it->type == 'C') {
            std::cerr << "testbroker: --clients: " << user << " is no dealer or administrator given by --dealer or --admin\n";
            return 2;
        }
        broker.listClients(user, codes);
    }
    // Zero only when the option was not given: "--segment-access 0" stores the character '0' and
    // still replaces the fourth flag of login field 19.
    if (segmentAccess) {
        std::string flags = tb::detail::defaultLoginFlags();
        flags[3] = segmentAccess;
        broker.setLoginField(19, flags);
    }
    std::string error;
    if (!broker.start(&error)) {
        std::cerr << "testbroker: " << error << "\n";
        return 1;
    }
    // Installed only once the servers have started; until then Ctrl+C ends the program the default
    // way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "testbroker: http 127.0.0.1:" << broker.httpPort() << " feed 127.0.0.1:" << broker.feedPort();
    if (options.tls)
        std::cout << " https 127.0.0.1:" << broker.httpsPort() << " ca " << broker.caCertPath();
    if (options.udpPort)
        std::cout << " udp -> 127.0.0.1:" << options.udpPort;
    std::cout << "\nTrade_Host=127.0.0.1 Trade_Port=" << broker.httpPort() << "\nVORTANEX_CONNECT_TO="
              << broker.connectToMap() << "\n"
              << broker.universe().securities().size() << " securities, master dated " << broker.universe().date()
              << (options.demo ? ", demo market running" : "") << std::endl;
    // Polls the stop flag every 100 ms, so shutdown begins within about a tenth of a second of the
    // signal.
    while (!g_stop)
        ::usleep(100 * 1000);
    // The servers are stopped on the main thread, outside the signal handler.
    broker.stop();
    return 0;
}
