// Servers of other makers that speak the protocol: Sphinx's searchd (Debian's
// sphinxsearch 2.2) announces neither plugin authentication nor TLS, and
// takes the 4.1 native scramble. The stock mariadb client is the oracle that
// it can be reached; sqlcon logs in and queries it the same way.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include "harness.h"

namespace {

const std::string prompts = "Connect to: Server port: User: Password: ";

// A searchd of the test's own on 127.0.0.1, with one small real-time index,
// its files and pid file in a folder of its own; stopped by its pid.
struct searchd {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
};

bool listens(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

void stop_searchd(searchd& server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        int status = 0;
        if (!wait_until([&] { return waitpid(server.pid, &status, WNOHANG) == server.pid; },
                        10000)) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, &status, 0);
        }
        server.pid = -1;
    }
    if (!server.dir.empty()) remove_tree(server.dir);
    server.dir.clear();
}

searchd start_searchd() {
    searchd server;
    // A port found free may be taken before searchd binds it: a few tries.
    for (int attempt = 0; attempt < 5 && server.pid < 0; ++attempt) {
        server.dir = make_temp_dir("sqlcon-searchd");
        server.port = refused_port();
        write_file(server.dir + "/sphinx.conf",
                   "index rt\n{\n    type = rt\n    path = " + server.dir +
                       "/rt\n    rt_field = title\n    rt_attr_uint = gid\n}\n"
                       "searchd\n{\n    listen = 127.0.0.1:" +
                       std::to_string(server.port) + ":mysql41\n    log = " + server.dir +
                       "/searchd.log\n    query_log = " + server.dir +
                       "/query.log\n    pid_file = " + server.dir +
                       "/searchd.pid\n    binlog_path = " + server.dir + "\n}\n");
        const std::string config = server.dir + "/sphinx.conf";
        const std::string out = server.dir + "/out.log";
        pid_t pid = fork();
        if (pid == 0) {
            int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            execlp("searchd", "searchd", "--config", config.c_str(), "--nodetach",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        server.pid = pid;
        int status = 0;
        if (!wait_until([&] { return listens(server.port); }, 20000) ||
            waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "searchd did not start: " << read_file(out);
            stop_searchd(server);
        }
    }
    return server;
}

// Tests here need searchd; the test command installs it and runs every test.
class ForeignServer : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER(check_own_servers());
        if (system("command -v searchd >/dev/null") != 0) {
            if (getenv("SQLCON_TEST_PORT") != nullptr)
                FAIL() << "SQLCON_TEST_PORT is set, so every test must run: searchd is not "
                          "installed (bash scripts/install_deps.sh installs sphinxsearch)";
            GTEST_SKIP() << "searchd is not installed (bash scripts/install_deps.sh installs it)";
        }
        server = start_searchd();
        ASSERT_GT(server.pid, 0);
    }
    void TearDown() override { stop_searchd(server); }

    // What the stock client prints for `statement` against the searchd.
    std::string stock_client(const std::string& statement) {
        return command_output("mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " +
                              std::to_string(server.port) + " -u anyone -e " +
                              shell_quote(statement) + " 2>&1");
    }

    std::string answers(const std::string& password = "secret") const {
        return std::string(test_host()) + "\n" + std::to_string(server.port) + "\nanyone\n" +
               password + "\n";
    }

    searchd server;
};

TEST_F(ForeignServer, SphinxSearchLogsInWithTheNativeScrambleAndAnswersQueries) {
    // The oracle: the stock client reaches it.
    EXPECT_EQ(stock_client("insert into rt values (1, 'hello world', 7)"), "");
    EXPECT_EQ(stock_client("select id, gid from rt where match('hello')"), "id\tgid\n1\t7\n");

    client_run run = run_with_option_file(
        "", answers() + "insert into rt values (2, 'hello again', 8)\n"
                        "select id, gid from rt where match('hello') order by id asc\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    // PROTOCOL_41 and SECURE_CONNECTION, no plugin authentication, no TLS.
    EXPECT_EQ(run.output, expected_banner(0x8208) +
                              "\n>Ok\nAffected Rows: 1\n\n"
                              ">FieldCount: 2\n"
                              "   #0. id () - default=(null)  size=20.0  maxsize=1  flags=32768\n"
                              "   #1. gid () - default=(null)  size=11.0  maxsize=1  flags=32768\n"
                              "\nid gid \n== === \n1  7   \n2  8   \nLoaded Rows: 2\n\n>");
    // What sqlcon wrote, the stock client reads back.
    EXPECT_EQ(stock_client("select id, gid from rt where id = 2"), "id\tgid\n2\t8\n");
}

TEST_F(ForeignServer, SphinxSearchIsRefusedBeforeAnyLoginByteWhenTlsIsRequired) {
    client_run run = run_with_option_file("[client]\nssl\n", answers() + "select 1\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, prompts +
                              "Error #2026\nTLS/SSL error: SSL is required, but the server does "
                              "not support it\n" +
                              exit_pause);
    // No query reached it, from this client or any other.
    EXPECT_EQ(read_file(server.dir + "/query.log"), "");
}

} // namespace
