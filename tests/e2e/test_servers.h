// The servers the end-to-end tests talk to. The shared throwaway server is the
// one named by the SQLCON_TEST_PORT environment variable (scripts/test.sh
// starts it); without it every end-to-end test skips, saying so. Besides it, a
// test may start throwaway servers of its own (TLS ones too) and the fake
// server of tests/fake_server.py.
#pragma once

#include "files_and_time.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// ---- Whether the end-to-end tests can run here ----

struct server_check {
    enum { ready, skip, broken } state = ready;
    std::string reason; // what is missing or wrong, and what to do about it
};
// The shared test server: skip when SQLCON_TEST_PORT is not set, broken when
// it is set but no server answers there.
server_check check_test_server();
// Servers of a test's own besides: also skip when mariadbd or
// mariadb-install-db is not installed, and broken when SQLCON_TEST_PORT is set
// (the test command runs every test, none may skip there).
server_check check_own_servers();

// Ends the current SetUp or test: skipped, or failed when the setting is broken.
#define REQUIRE_SERVER(check)                                                                      \
    do {                                                                                           \
        const server_check sqlcon_check_ = (check);                                                \
        if (sqlcon_check_.state == server_check::skip) GTEST_SKIP() << sqlcon_check_.reason;       \
        if (sqlcon_check_.state == server_check::broken) FAIL() << sqlcon_check_.reason;           \
    } while (0)

// ---- The shared test server ----

int test_port();
const char* test_host();           // "127.0.0.1"
std::string test_sandbox_script(); // scripts/mariadb_sandbox.sh
std::string fake_server_script();  // tests/fake_server.py

// The four start-up answers for the test server: host, port, "root", empty password.
std::string login_answers();
std::string login_answers(int port);

// A port on 127.0.0.1 where nothing listens.
int refused_port();

// ---- Servers of a test's own ----

// A throwaway server of the test's own (for tests that kill, stop or log it).
struct own_server {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    std::vector<std::string> options; // extra mariadbd options, kept for restarts
    std::string tls;                  // the script's SANDBOX_TLS: "" (none), "on" or "wrong-name"
};
own_server start_own_server(const std::vector<std::string>& extra_options = {});
// A throwaway server offering TLS: its certificate is for 127.0.0.1 and
// localhost ("on") or for wrong.example only ("wrong-name"); the CA that
// signed it is tls_ca_file(server).
own_server start_tls_server(const std::string& tls = "on");
std::string tls_ca_file(const own_server& server);
void restart_own_server(own_server& server);
void stop_own_server(own_server& server);
// A test's own server stopped and its folder removed.
void discard_own_server(own_server& server);

// ---- The fake server (tests/fake_server.py) ----

// One fake server, in a folder of its own that also holds its record.
struct fake_server {
    pid_t pid = -1;
    int port = 0;
    std::string dir;

    std::string record() const { return read_file(dir + "/record"); }
};
// Starts the fake with its mode and options ("switch", "--method", "dialog")
// and waits until it listens; fails the test when it does not.
fake_server start_fake_server(const std::vector<std::string>& arguments);
void stop_fake_server(fake_server& server);
// Waits until the record is `expected`: the fake writes what it saw once the
// client has gone, which may be after the client's exit.
testing::AssertionResult record_becomes(const fake_server& server, const std::string& expected,
                                        int timeout_ms = 10000);
// A new folder holding a self-signed cert.pem (for 127.0.0.1 and localhost:
// as its own CA it verifies) and its key.pem, for a fake that offers TLS
// (--tls).
std::string fake_tls_folder();

// ---- The fault relay (tests/fault_relay.py) ----

// A relay to the real server on 127.0.0.1:to_port that breaks the link as
// its options say ("--reset-at", "--rate"), or on fault_relay_black_hole.
// It is stopped however the test ends, at the latest when it goes out of scope.
struct fault_relay {
    pid_t pid = -1;
    int port = 0;
    std::string dir;

    fault_relay() = default;
    fault_relay(fault_relay&& other) noexcept { *this = std::move(other); }
    fault_relay& operator=(fault_relay&& other) noexcept;
    ~fault_relay();

    std::string record() const { return read_file(dir + "/record"); }
};
// `prefix` runs it through another program ("ip netns exec NAME").
fault_relay start_fault_relay(int to_port, const std::vector<std::string>& arguments = {},
                              const std::vector<std::string>& prefix = {});
// From now on nothing passes either way, and new connections are never
// answered; returns once the relay has said so in its record.
void fault_relay_black_hole(const fault_relay& relay);
void stop_fault_relay(fault_relay& relay);
