// A server whose host stops answering mid-statement is found within about a
// minute, while a long statement on a host that answers runs to its end. A
// real dead host: the server, a relay and the clients run in a network
// namespace of the test's own (on its 127.0.0.1), and an nftables rule there
// drops every packet to and from the relay's port, so that nothing, not even
// the kernel, answers the clients behind it. Needs root; where namespaces
// cannot be made, the unit test SocketControl.KeepaliveFindsADeadPeerWithinAMinute
// checks the options on the socket instead.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// A network namespace with its loopback up, removed with everything in it.
struct network_namespace {
    std::string name;
    std::string ip; // the ip program
    bool made = false;

    std::vector<std::string> exec() const { return {ip, "netns", "exec", name}; }
    std::string exec_line() const { return shell_quote(ip) + " netns exec " + name + " "; }

    ~network_namespace() {
        if (made) command_output(shell_quote(ip) + " netns delete " + name + " 2>&1");
    }
};

// Why namespaces with nftables rules cannot be made here, or "" when they can.
std::string make_namespace(network_namespace* ns) {
    if (geteuid() != 0) return "not root";
    ns->ip = command_output("command -v ip | tr -d '\\n'");
    if (ns->ip.empty()) return "no ip program (iproute2)";
    if (command_output("command -v nft").empty()) return "no nft program (nftables)";
    ns->name = "sqlcon-dead-" + std::to_string(getpid());
    const std::string made =
        command_output(shell_quote(ns->ip) + " netns add " + ns->name + " 2>&1 && echo made");
    if (made.find("made") == std::string::npos) return "ip netns add failed: " + made;
    ns->made = true;
    command_output(shell_quote(ns->ip) + " -n " + ns->name + " link set lo up");
    return "";
}

class DeadPeer : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER(check_own_servers());
        const std::string why = make_namespace(&ns);
        if (!why.empty()) GTEST_SKIP() << "no network namespace (" << why << ")";
        dir = make_temp_dir("sqlcon-dead");
        const std::string started =
            command_output(ns.exec_line() + "bash " + shell_quote(test_sandbox_script()) +
                           " start " + shell_quote(dir + "/server") + " 2>&1");
        port = atoi(read_file(dir + "/server/port").c_str());
        ASSERT_GT(port, 0) << started;
    }
    void TearDown() override {
        stop_fault_relay(relay);
        if (port > 0)
            command_output(ns.exec_line() + "bash " + shell_quote(test_sandbox_script()) +
                           " stop " + shell_quote(dir + "/server") + " 2>&1");
        if (!dir.empty()) remove_tree(dir);
    }

    // sqlcon in the namespace, logged in on `to`, at its first prompt.
    sqlcon_child client(int to) {
        spawn_options options;
        options.binary = ns.ip;
        options.args = {"netns", "exec", ns.name, sqlcon_binary()};
        sqlcon_child child = spawn_sqlcon(options);
        send_input(child, login_answers(to));
        EXPECT_TRUE(read_until(child, "\n>", 30000)) << child.output;
        return child;
    }

    int running(const std::string& start) {
        return atoi(command_output(ns.exec_line() + "mariadb --no-defaults -h127.0.0.1 -P" +
                                   std::to_string(port) +
                                   " -uroot -N -e \"select count(*) from "
                                   "information_schema.processlist where info like '" +
                                   start + "%'\"")
                        .c_str());
    }

    network_namespace ns;
    std::string dir;
    int port = 0;
    fault_relay relay;
};

TEST_F(DeadPeer, AVanishedHostIsFoundWithinAMinuteALongStatementRuns) {
    relay = start_fault_relay(port, {}, ns.exec());
    // Straight to the server, which goes on answering.
    sqlcon_child steady = client(port);
    send_input(steady, "select sleep(75) as slept\n");
    // Behind the relay: one waits for its statement's result, one is idle at
    // the prompt and sends a statement into the dead link.
    sqlcon_child waiting = client(relay.port);
    send_input(waiting, "select sleep(300)\n");
    sqlcon_child sending = client(relay.port);
    ASSERT_TRUE(wait_until([&] { return running("select sleep(") == 2; }, 30000));
    // Both connections behind the relay quiet, with nothing left to be
    // acknowledged: the idle one is then left to keepalive alone.
    const std::string quiet =
        ns.exec_line() + "ss -Htn state established dst 127.0.0.1:" + std::to_string(relay.port) +
        " | awk '$2 == 0' | wc -l";
    ASSERT_TRUE(wait_until([&] { return atoi(command_output(quiet).c_str()) == 2; }, 30000));

    const std::string relay_port = std::to_string(relay.port);
    write_file(dir + "/drop.nft", "table inet sqlcon_dead {\n"
                                  "  chain input {\n"
                                  "    type filter hook input priority 0;\n"
                                  "    tcp dport " +
                                      relay_port +
                                      " drop\n"
                                      "    tcp sport " +
                                      relay_port +
                                      " drop\n"
                                      "  }\n"
                                      "}\n");
    const std::string ruled =
        command_output(ns.exec_line() + "nft -f " + shell_quote(dir + "/drop.nft") + " 2>&1");
    ASSERT_EQ(ruled, "");
    const long long dropped = now_ms();
    const size_t sent_at = sending.output.size();
    send_input(sending, "select 2\n");

    // Keepalive finds the idle connection dead; the limit for unacknowledged
    // data, the one that sent a statement. Each about a minute after the drop.
    EXPECT_TRUE(read_until(waiting, "Error #2013\n", 150000)) << waiting.output;
    EXPECT_LT(now_ms() - dropped, 120000);
    EXPECT_TRUE(read_until(sending, "Error #2013\n", 150000, sent_at)) << sending.output;
    EXPECT_LT(now_ms() - dropped, 120000);
    // The statement on the host that answers has its full 75 s.
    EXPECT_TRUE(read_until(steady, "Loaded Rows: 1\n", 150000)) << steady.output;
    EXPECT_EQ(steady.output.find("Error #"), std::string::npos) << steady.output;

    for (sqlcon_child* child : {&steady, &waiting, &sending}) {
        send_input(*child, "quit\n");
        close_input(*child);
        EXPECT_TRUE(read_to_end(*child));
        EXPECT_EQ(wait_exit(*child), 0);
        close_child(*child);
    }
}

} // namespace
