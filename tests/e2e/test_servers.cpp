/*
 * Decides whether the end-to-end tests can run and starts, stops and removes the servers and
 * listeners they talk to. The shared server is found through an environment variable and probed
 * once, and the check for throwaway servers builds on that answer. Throwaway servers are driven by
 * a shell script, which leaves their port and pid as files in the server's folder. The Python
 * listeners are forked directly and announce their port through a pipe. Both kinds keep their
 * state in a temporary folder that must outlive the process using it, so stopping comes before
 * removal.
 */
#include "test_servers.h"

#include "expected_output.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

std::string test_sandbox_script() {
    return SQLCON_SOURCE_DIR "/scripts/mariadb_sandbox.sh";
}

std::string fake_server_script() {
    return SQLCON_SOURCE_DIR "/tests/fake_server.py";
}

// A numeric address makes the MySQL client library connect over TCP; the name localhost would make
// it use a Unix socket and ignore the port.
const char* test_host() {
    return "127.0.0.1";
}

namespace {

const char* const no_server_advice =
    "SQLCON_TEST_PORT is not set: no test server. Run bash scripts/test.sh, which starts one "
    "and runs every test, or start one (bash scripts/mariadb_sandbox.sh start DIR) and set "
    "SQLCON_TEST_PORT to the port in DIR/port";

// The port in SQLCON_TEST_PORT; 0 when it is not set, -1 when it is no port.
int configured_port() {
    const char* text = getenv("SQLCON_TEST_PORT");
    if (text == nullptr) return 0;
    char* end = nullptr;
    long port = strtol(text, &end, 10);
    // Text without digits, trailing characters ("3306x") and numbers outside 1 to 65535 all give
    // -1. A value too big for long is clamped by strtol and so fails the range test too.
    if (end == text || *end != '\0' || port <= 0 || port > 65535) return -1;
    return static_cast<int>(port);
}

// True when `name` is an executable file in one of the folders of PATH.
bool on_path(const char* name) {
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    for (;;) {
        size_t end = folders.find(':', at);
        // With "/usr/bin:/bin" the first pass finds the colon at 8 and takes 8 characters, then
        // goes on from 9. The second finds no colon, so npos as the length takes the rest.
        std::string folder = folders.substr(at, end == std::string::npos ? end : end - at);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

} // namespace

server_check check_test_server() {
    // Asked once per test binary: the answer does not change while it runs.
    static const server_check check = [] {
        // Returned as constructed when the probe connects; only a failed connection overwrites it.
        server_check result;
        int port = configured_port();
        if (port == 0) return server_check{server_check::skip, no_server_advice};
        // The variable is certainly set here, since an unset one gives 0, so getenv cannot return
        // null in the message.
        if (port < 0)
            return server_check{server_check::broken, std::string("SQLCON_TEST_PORT=") +
                                                          getenv("SQLCON_TEST_PORT") +
                                                          " is not a port number"};
        MYSQL* probe = mysql_init(nullptr);
        if (probe == nullptr) return server_check{server_check::broken, "mysql_init failed"};
        if (mysql_real_connect(probe, test_host(), "root", "", nullptr, static_cast<unsigned>(port),
                               nullptr, 0) == nullptr) {
            result = {server_check::broken,
                      "SQLCON_TEST_PORT=" + std::to_string(port) +
                          " is set, but root cannot connect there: " + mysql_error(probe)};
        }
        // Needed after a failed connection as well, and only once mysql_error's text, which
        // belongs to the handle, has been copied into the reason.
        mysql_close(probe);
        return result;
    }();
    return check;
}

server_check check_own_servers() {
    server_check shared = check_test_server();
    std::string missing;
    for (const char* program : {"mariadbd", "mariadb-install-db", "mariadb-admin"})
        if (!on_path(program)) missing += std::string(missing.empty() ? "" : ", ") + program;
    // With the programs installed, the shared server's state still decides: a skip or a broken
    // setting there applies to these tests too.
    if (missing.empty()) return shared;
    std::string reason = "these tests start servers of their own, but " + missing +
                         " is not installed (bash scripts/install_deps.sh installs it)";
    if (shared.state == server_check::skip)
        return {server_check::skip, reason + "; " + shared.reason};
    // A configured port turns missing programs from a skip into a failure, so a run meant to be
    // complete cannot quietly leave tests out.
    return {server_check::broken, "SQLCON_TEST_PORT is set, so every test must run: " + reason};
}

int test_port() {
    int port = configured_port();
    // Records a failure without ending the test; the caller still gets the 0 or -1.
    if (port <= 0) ADD_FAILURE() << "test_port() without a test server: " << no_server_advice;
    return port;
}

std::string login_answers(int port) {
    // One line for each start-up prompt: host, port, user and an empty password. Dropping the last
    // character leaves the password prompt unanswered, which the signal tests rely on.
    return std::string(test_host()) + "\n" + std::to_string(port) + "\nroot\n\n";
}

std::string login_answers() {
    return login_answers(test_port());
}

int refused_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks the kernel for any free port, and getsockname tells which it chose.
    // If either call fails, 0 is returned.
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd); // bound but never listening: connections to it are refused
    return port;
}

own_server start_own_server(const std::vector<std::string>& extra_options) {
    own_server server;
    server.dir = make_temp_dir("sqlcon-server");
    server.options = extra_options;
    restart_own_server(server);
    return server;
}

own_server start_tls_server(const std::string& tls) {
    own_server server;
    server.dir = make_temp_dir("sqlcon-server");
    server.tls = tls;
    restart_own_server(server);
    return server;
}

std::string tls_ca_file(const own_server& server) {
    return server.dir + "/tls/ca.pem";
}

// Serves the first start as well as later ones: a port of 0 means the server has not run yet, and
// the script is then given no port.
void restart_own_server(own_server& server) {
    std::string cmd =
        "bash " + shell_quote(test_sandbox_script()) + " start " + shell_quote(server.dir);
    for (auto& o : server.options)
        cmd += " " + shell_quote(o);
    // Assignments put before the command reach only that command's environment, so the test
    // process and later servers are unaffected.
    if (!server.tls.empty()) cmd = "SANDBOX_TLS=" + shell_quote(server.tls) + " " + cmd;
    // A restart keeps the port, so that the client's connection points at it again.
    if (server.port != 0) cmd = "SANDBOX_PORT=" + std::to_string(server.port) + " " + cmd;
    if (system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "could not start a throwaway server: " << cmd;
        // Port and pid keep their earlier values after a failed start.
        return;
    }
    server.port = atoi(read_file(server.dir + "/port").c_str());
    server.pid = atoi(read_file(server.dir + "/pid").c_str());
}

void stop_own_server(own_server& server) {
    std::string cmd =
        "bash " + shell_quote(test_sandbox_script()) + " stop " + shell_quote(server.dir);
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not stop: " << cmd;
    // The port is kept, so that a later restart can ask for the same one.
    server.pid = -1;
}

void discard_own_server(own_server& server) {
    // The stop command is given the folder, so it has to run before the folder is removed.
    stop_own_server(server);
    remove_tree(server.dir);
}

namespace {

// Starts a Python listener of the test tools with `arguments`, its record in
// `dir`, and waits until it listens: the first line it prints is its port.
pid_t start_listener(const std::vector<std::string>& prefix, const std::string& script,
                     const std::vector<std::string>& arguments, const std::string& dir,
                     const char* lifetime, int* port) {
    const std::string record = dir + "/record";
    std::vector<std::string> words = prefix;
    words.push_back("python3");
    words.push_back(script);
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (const char* extra : {"--record", record.c_str(), "--lifetime", lifetime})
        words.push_back(extra);
    // Pointers are taken only once the list of words is complete: a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file from a child
    // that died before printing its port.
    close(out[1]);
    std::string line;
    char c;
    // Reading byte by byte stops right at the newline. End of file ends the loop too, leaving an
    // empty line and port 0; a failed fork ends the same way.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    *port = atoi(line.c_str());
    EXPECT_GT(*port, 0) << script << " did not start";
    return pid;
}

void stop_listener(pid_t* pid, std::string* dir) {
    // Makes a second stop harmless, and keeps -1 away from kill, which would take it as every
    // process it may signal.
    if (*pid > 0) {
        kill(*pid, SIGTERM);
        // Reaps the child and ensures it has ended before its folder, which holds its record, is
        // removed.
        waitpid(*pid, nullptr, 0);
        *pid = -1;
    }
    if (!dir->empty()) remove_tree(*dir);
    dir->clear();
}

} // namespace

fake_server start_fake_server(const std::vector<std::string>& arguments) {
    fake_server server;
    server.dir = make_temp_dir("sqlcon-fake");
    server.pid =
        start_listener({}, fake_server_script(), arguments, server.dir, "60", &server.port);
    return server;
}

void stop_fake_server(fake_server& server) {
    stop_listener(&server.pid, &server.dir);
}

fault_relay start_fault_relay(int to_port, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& prefix) {
    fault_relay relay;
    relay.dir = make_temp_dir("sqlcon-relay");
    std::vector<std::string> words = {"--to", std::to_string(to_port)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    relay.pid = start_listener(prefix, SQLCON_SOURCE_DIR "/tests/fault_relay.py", words, relay.dir,
                               "300", &relay.port);
    return relay;
}

void fault_relay_black_hole(const fault_relay& relay) {
    EXPECT_EQ(kill(relay.pid, SIGUSR1), 0);
    // A successful kill only means that the signal was sent; the line in the record shows that the
    // relay has acted on it.
    EXPECT_TRUE(
        wait_until([&] { return relay.record().find("black hole\n") != std::string::npos; }, 10000))
        << relay.record();
}

void stop_fault_relay(fault_relay& relay) {
    stop_listener(&relay.pid, &relay.dir);
}

fault_relay& fault_relay::operator=(fault_relay&& other) noexcept {
    if (this == &other) return *this;
    // The relay held so far is stopped first, or its process and folder would be lost. The
    // exchanges then empty the source, so its destructor has nothing to stop.
    stop_fault_relay(*this);
    pid = std::exchange(other.pid, -1);
    port = std::exchange(other.port, 0);
    dir = std::exchange(other.dir, std::string());
    return *this;
}

fault_relay::~fault_relay() {
    stop_fault_relay(*this);
}

testing::AssertionResult record_becomes(const fake_server& server, const std::string& expected,
                                        int timeout_ms) {
    // The whole record must match, so an extra line fails as a missing one does. After a timeout
    // it is read again for the comparison.
    if (wait_until([&] { return server.record() == expected; }, timeout_ms))
        return testing::AssertionSuccess();
    return same_text(server.record(), expected);
}

std::string fake_tls_folder() {
    std::string folder = make_temp_dir("sqlcon-fake-tls");
    // Self-signed, so cert.pem also serves as the CA file a client verifies against. The
    // alternative names cover both the loopback address and localhost, and -nodes leaves the key
    // without a passphrase. The caller removes the folder.
    command_output("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 "
                   "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
                   folder + "/key.pem -out " + folder + "/cert.pem 2>/dev/null");
    return folder;
}
