// Servers that a real server cannot stand in for, played by tests/fake_server.py:
// one that asks for the password in clear text, one that asks for a file the
// statement does not name, one that never says anything, and one that breaks
// the protocol. Each records what the client sent it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace {

const std::string prompts = "Connect to: Server port: User: Password: ";

// One fake server, in a folder of its own that also holds its record.
struct fake_server {
    pid_t pid = -1;
    int port = 0;
    std::string dir;

    std::string record() const { return read_file(dir + "/record"); }
};

fake_server start_fake_server(const std::string& mode, const std::string& file = "") {
    fake_server server;
    server.dir = make_temp_dir("sqlcon-fake");
    std::string record = server.dir + "/record";
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return server;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::string script = fake_server_script();
        if (file.empty())
            execlp("python3", "python3", script.c_str(), mode.c_str(), "--record", record.c_str(),
                   "--lifetime", "60", static_cast<char*>(nullptr));
        else
            execlp("python3", "python3", script.c_str(), mode.c_str(), "--record", record.c_str(),
                   "--lifetime", "60", "--file", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    server.pid = pid;
    // The first line is the port; reading it waits until the server listens.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    server.port = atoi(line.c_str());
    EXPECT_GT(server.port, 0) << "the fake server did not start";
    return server;
}

void stop_fake_server(fake_server& server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
    remove_tree(server.dir);
}

std::string answers(int port) {
    return std::string(test_host()) + "\n" + std::to_string(port) + "\nroot\nsecret\n";
}

// The banner for the fake server's capabilities.
const std::string fake_banner = expected_banner(4 | 8 | 128 | 512 | 8192);

TEST(HostileServer, TheClearTextPasswordPluginIsRefusedWithoutTls) {
    fake_server server = start_fake_server("cleartext");
    client_run refused = run_with_option_file("", answers(server.port) + "select 1\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors, "");
    EXPECT_EQ(refused.output,
              prompts +
                  "Error #2059\nPlugin mysql_clear_password could not be loaded: it would send "
                  "the password without TLS (enable-cleartext-plugin allows it)\n" +
                  exit_pause);
    EXPECT_EQ(server.record(), "no password\n");

    // Turned on in the option files, the plugin sends the password as it must.
    client_run allowed =
        run_with_option_file("[client]\nenable-cleartext-plugin\n", answers(server.port));
    EXPECT_EQ(allowed.status, 0) << allowed.output;
    EXPECT_EQ(allowed.errors, "");
    EXPECT_EQ(allowed.output, fake_banner + "\n>");
    EXPECT_EQ(server.record(), "no password\npassword secret\n");
    stop_fake_server(server);
}

TEST(HostileServer, ALocalFileGoesOnlyToTheStatementThatNamesIt) {
    std::string folder = make_temp_dir("sqlcon-fake");
    const std::string data = folder + "/data.csv";
    const std::string secret = folder + "/secret.txt";
    std::ofstream(data) << "1,2\n3,4\n";
    std::ofstream(secret) << "not for the server\n";
    const std::string statement = "load data local infile '" + data + "' into table t\n";
    struct infile_case {
        const char* name;
        const char* options;
        std::string asked_for; // the file the server asks for
        std::string report;    // what the client prints for the statement
        std::string record;    // what the server received
    };
    const infile_case cases[] = {
        {"off by default", "", secret, "Error #2000\nLoad data local infile forbidden\n",
         "infile 0\n"},
        {"on, but another file", "[client]\nlocal-infile=1\n", secret,
         "Error #2000\nthe server asked for the file '" + secret +
             "', which the statement does not name; nothing was sent\n",
         "infile 0\n"},
        {"on, the statement's file", "[client]\nlocal-infile\n", data, "Ok\n", "infile 8\n"},
    };
    for (const infile_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_server server = start_fake_server("infile", c.asked_for);
        client_run run = run_with_option_file(c.options, answers(server.port) + statement);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, fake_banner + "\n>" + c.report + "\n>");
        EXPECT_EQ(server.record(), c.record);
        stop_fake_server(server);
    }
    remove_tree(folder);
}

TEST(HostileServer, ASilentServerMeetsTheConnectTimeout) {
    fake_server server = start_fake_server("silent");
    std::string folder = option_file_folder("[client]\nconnect-timeout=2\n");
    spawn_options spawn;
    spawn.no_terminal = true;
    spawn.env.push_back("MYSQL_HOME=" + folder);
    sqlcon_child child = spawn_sqlcon(spawn);
    send_input(child, answers(server.port) + "select 1\n");
    close_input(child);
    // Two seconds of waiting, with two more to spare for a loaded machine.
    const std::string expected = prompts +
                                 "Error #2013\nLost connection to server at 'handshake: reading "
                                 "initial communication packet', system error: 110\n" +
                                 exit_pause;
    EXPECT_TRUE(read_until(child, expected, 4000)) << child.output;
    EXPECT_EQ(wait_exit(child, 10000), 1);
    EXPECT_EQ(child.output, expected);
    close_child(child);
    remove_tree(folder);
    stop_fake_server(server);
}

TEST(HostileServer, AMalformedPacketClosesTheConnection) {
    fake_server server = start_fake_server("malformed");
    client_run run =
        run_with_option_file("", answers(server.port) + "select 1\nselect 2\n?select 3\nquit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    const std::string gone = "Error #2006\nServer has gone away\n";
    EXPECT_EQ(run.output, fake_banner + "\n>Error #2027\nReceived malformed packet\n\n>" + gone +
                              "\n>" + begin_pause + gone + "\n>");
    EXPECT_EQ(run.output.find("Error #0"), std::string::npos);
    // Nothing more was sent once the connection was unusable.
    EXPECT_EQ(server.record(), "query select 1\n");
    stop_fake_server(server);
}

} // namespace
