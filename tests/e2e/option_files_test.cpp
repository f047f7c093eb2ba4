// The option files as sqlcon reads them, against real servers: every name of
// a TLS setting enforced, ssl-mode as MySQL means it, group headers and
// directives as the server's tools read them, folders of files in name order,
// values, includes and files others may change refused before the prompts
// with nothing sent, an unknown name warned about, and the typed answers
// winning over the files' user, host and port.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// All four prompts stand on one line because the answers come through a pipe: no terminal echoes
// the newline typed after each. Tests compare output against this text, or use its length to cut
// off a prefix.
const std::string prompts = "Connect to: Server port: User: Password: ";
const std::string tls_required_report =
    "Error #2026\nTLS/SSL error: SSL is required, but the server does not support it\n";

// One file of a run: its name inside the run's folder, its text, its mode.
// "$DIR" in a text or a name stands for the folder.
struct option_file {
    // A name may hold one subfolder, as in "conf.d/tls.cnf". run_with_files makes just the last
    // folder of the path, so a deeper one would have no parent to stand in.
    std::string name;
    std::string text;
    // The default keeps group and others from writing, because sqlcon refuses a file they may
    // change. A test of that refusal sets its own mode, such as 0666.
    mode_t mode = 0600;
    // When this is set, text and mode go unused.
    bool fifo = false; // a FIFO in place of the file
};

// Replaces every occurrence, so "$DIR/a $DIR/b" with "/t" for "$DIR" becomes "/t/a /t/b". The
// search goes on after the inserted text, so a replacement that itself holds the searched text
// cannot loop forever. The searched text must not be empty: an empty match would be found again
// after each insertion.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string answers(int port, const std::string& user = "root") {
    return std::string(test_host()) + "\n" + std::to_string(port) + "\n" + user + "\n\n";
}

// Runs sqlcon without a terminal with the files in a folder of its own: its
// my.cnf is found through MYSQL_HOME, and home/.my.cnf as ~/.my.cnf. "$DIR"
// in the output and errors stands for the folder again.
client_run run_with_files(const std::vector<option_file>& files, const std::string& input) {
    // Each run has a folder of its own, so files of one case cannot leak into the next.
    const std::string dir = make_temp_dir("sqlcon-options");
    // HOME points here in every run, so the folder is made even when no file goes into it. The
    // option files in the home of whoever runs the tests stay out of the result.
    mkdir((dir + "/home").c_str(), 0700);
    for (const option_file& file : files) {
        const std::string path = dir + "/" + replaced(file.name, "$DIR", dir);
        const size_t slash = path.rfind('/');
        // For a plain name such as "my.cnf" the parent is the run's folder, which exists already;
        // mkdir then fails without effect, and its result is ignored on purpose of that. For
        // "conf.d/tls.cnf" it makes conf.d.
        mkdir(path.substr(0, slash).c_str(), 0700);
        // The loop must move on here: opening a FIFO for writing waits for a reader, and none has
        // been started yet.
        if (file.fifo) {
            mkfifo(path.c_str(), 0600);
            continue;
        }
        write_file(path, replaced(file.text, "$DIR", dir));
        // The mode is set after the file is written because the umask takes bits away from a new
        // file but not from chmod. With a umask of 022, a file created with 0666 would end as
        // 0644, and the refusal of a file others may change would not be tested.
        chmod(path.c_str(), file.mode);
    }
    spawn_options spawn;
    spawn.no_terminal = true;
    spawn.env = {"MYSQL_HOME=" + dir, "HOME=" + dir + "/home"};
    sqlcon_child child = spawn_sqlcon(spawn);
    // The whole input is sent ahead and then closed, so sqlcon meets the end of its input after
    // the last statement and ends by itself. Without the close, reading to the end of its output
    // could wait for a process that is itself waiting for input.
    send_input(child, input);
    close_input(child);
    EXPECT_TRUE(read_to_end(child)) << child.output;
    // A braced list is evaluated from left to right, so the exit is waited for first. Putting
    // "$DIR" back in place of the folder's name lets tests compare whole texts although the name
    // differs from run to run.
    client_run run{wait_exit(child), replaced(child.output, dir, "$DIR"),
                   replaced(child.errors, dir, "$DIR"), dir};
    child.errors.clear(); // given back for the caller to check
    close_child(child);
    // The folder goes last, after the process that reads its files has ended. The path kept in the
    // returned run therefore names a folder that no longer exists.
    remove_tree(dir);
    return run;
}

// A TLS server that logs every statement and connection: its certificate is
// for 127.0.0.1 ("on"), or for another name ("wrong-name").
own_server start_logged_tls_server(const std::string& tls) {
    own_server started;
    // Folder, TLS kind and options must be set before restart_own_server, which is given nothing
    // but this object to start from. SetUp reads the port from it afterwards and takes one above 0
    // as the sign of a start.
    started.dir = make_temp_dir("sqlcon-server");
    started.tls = tls;
    started.options = general_log_options();
    restart_own_server(started);
    return started;
}

// A plain server that logs every statement, and two with TLS beside it: one
// whose certificate is for 127.0.0.1, one whose certificate is for another name.
class OptionFileRuns : public OwnServerTest {
  protected:
    // The tests need the general log: they prove that nothing was sent, or how a connection came,
    // by what the server wrote there.
    std::vector<std::string> server_options() const override { return general_log_options(); }
    void SetUp() override {
        OwnServerTest::SetUp();
        // A skip or a fatal failure inside the base SetUp returns from that function alone, so
        // this one has to ask before it starts more servers.
        if (!set_up_went_well()) return;
        // SetUp runs before each test, but the two TLS servers are started by the first one that
        // gets here and kept for the rest of the suite. One pointer answers for both, as they are
        // set together.
        if (tls_server != nullptr) return;
        tls_server = new own_server(start_logged_tls_server("on"));
        wrong_name_server = new own_server(start_logged_tls_server("wrong-name"));
        // The checks come after both pointers are set, so TearDownTestSuite also cleans up after a
        // server that failed to start.
        ASSERT_GT(tls_server->port, 0) << "the suite's TLS server did not start";
        ASSERT_GT(wrong_name_server->port, 0) << "the suite's second TLS server did not start";
    }
    // This hides the base class's function of the same name, so it has to call that one itself for
    // the plain server to be torn down. The pointers are null when every test was skipped. Setting
    // them back to null lets a repeated run of the suite start new servers.
    static void TearDownTestSuite() {
        for (own_server** tls : {&tls_server, &wrong_name_server}) {
            if (*tls == nullptr) continue;
            discard_own_server(**tls);
            delete *tls;
            *tls = nullptr;
        }
        OwnServerTest::TearDownTestSuite();
    }
    // The connections the plain server saw since `from` in its general log.
    int connections_since(size_t from, std::vector<std::string>* statements = nullptr) {
        // The caller takes the log file's size before the run and passes it as `from`, so entries
        // of earlier cases are not counted.
        int connections = 0;
        std::vector<std::string> sent =
            logged_statements(general_log_path(*server), from, &connections);
        if (statements != nullptr) *statements = sent;
        return connections;
    }

    // gtest makes a new fixture object for each test, so what the tests share has to be static.
    static own_server* tls_server;
    static own_server* wrong_name_server;
};

own_server* OptionFileRuns::tls_server = nullptr;
own_server* OptionFileRuns::wrong_name_server = nullptr;

// How each connection a server logged since `from` came: "SSL/TLS" or "TCP/IP".
std::vector<std::string> connections_by_transport(const own_server& logged, size_t from) {
    // Takes what follows the last " using " of each Connect entry, seven characters on: an
    // argument ending in "using SSL/TLS" gives "SSL/TLS". Searching from the end keeps an earlier
    // " using " in the entry from being taken. An entry without those words is kept whole, so that
    // a failed comparison shows it.
    std::vector<std::string> ways;
    for (const log_entry& entry : read_general_log(general_log_path(logged), from)) {
        if (entry.command != "Connect") continue;
        const size_t using_at = entry.argument.rfind(" using ");
        ways.push_back(using_at == std::string::npos ? entry.argument
                                                     : entry.argument.substr(using_at + 7));
    }
    return ways;
}

// my.cnf includes l1.cnf, which includes l2.cnf, and so on to l<levels>.cnf.
std::vector<option_file> include_chain(int levels) {
    std::vector<option_file> files = {{"my.cnf", "[client]\n!include $DIR/l1.cnf\n"}};
    for (int i = 1; i < levels; ++i)
        files.push_back({"l" + std::to_string(i) + ".cnf",
                         "[client]\n!include $DIR/l" + std::to_string(i + 1) + ".cnf\n"});
    // Only the last file holds an option, so its effect shows that the chain was read down to the
    // end. The CA file need not exist, since the plain server fails the run for its lack of TLS.
    files.push_back({"l" + std::to_string(levels) + ".cnf", "[client]\nssl-ca=/none.pem\n"});
    return files;
}

TEST_F(OptionFileRuns, WhatCannotBeTakenEndsTheRunBeforeThePromptsAndNothingIsSent) {
    const std::string switch_words = "write 1 or 0, on or off, true or false, yes or no\n";
    struct refused_case {
        const char* name;
        std::vector<option_file> files;
        std::string errors;
    };
    // Some values sit just past a limit: 256 cut to one byte, and 65536 cut to two, would both
    // become 0, and so a switch turned off or a port left unset. The line numbers in the expected
    // errors count from 1 and include the group headers.
    const refused_case cases[] = {
        {"a switch of 256",
         {{"my.cnf", "[client]\nssl-verify-server-cert=256\n"}},
         "sqlcon: $DIR/my.cnf line 2: ssl-verify-server-cert=256: " + switch_words},
        {"ssl-enforce=256",
         {{"my.cnf", "[mysql]\nuser=x\nssl-enforce=256\n"}},
         "sqlcon: $DIR/my.cnf line 3: ssl-enforce=256: " + switch_words},
        {"a word that is no switch",
         {{"my.cnf", "[client-server]\ntls-verify-peer=maybe\n"}},
         "sqlcon: $DIR/my.cnf line 2: tls-verify-peer=maybe: " + switch_words},
        {"a port out of range",
         {{"my.cnf", "[client]\nport=65536\n"}},
         "sqlcon: $DIR/my.cnf line 2: port=65536: write a port number from 0 to 65535\n"},
        {"includes 11 levels deep", include_chain(11),
         "sqlcon: $DIR/l10.cnf line 2: !include nests deeper than 10 levels\n"},
        {"a file that includes itself",
         {{"home/.my.cnf", "[client]\nuser=x\n!include $DIR/home/.my.cnf\n"}},
         "sqlcon: $DIR/home/.my.cnf line 3: !include $DIR/home/.my.cnf: the file is included "
         "from within itself\n"},
        {"an option before any group",
         {{"my.cnf", "ssl-ca=/ca.pem\n[client]\n"}},
         "sqlcon: $DIR/my.cnf line 1: an option before any group header\n"},
        {"a TLS setting sqlcon does not know",
         {{"my.cnf", "[client]\nssl-mode=REQUIRED\nssl-verify-server=1\n"}},
         "sqlcon: $DIR/my.cnf line 3: ssl-verify-server: a TLS setting sqlcon does not know: a "
         "security setting is never ignored\n"},
        {"a FIFO named by an include",
         {{"home/.my.cnf", "[client]\n!include $DIR/fifo.cnf\n"}, {"fifo.cnf", "", 0, true}},
         "sqlcon: $DIR/home/.my.cnf line 2: !include $DIR/fifo.cnf: a FIFO, not a regular "
         "file\n"},
        {"a home file others may change",
         {{"home/.my.cnf", "[client]\nssl-mode=REQUIRED\n", 0666}},
         "sqlcon: $DIR/home/.my.cnf: group or others may change it (mode 0666): run chmod go-w "
         "on it\n"},
        {"ssl-mode=VERIFY_CA without a CA",
         {{"my.cnf", "[client]\nssl-mode=VERIFY_CA\n"}},
         "sqlcon: ssl-mode VERIFY_CA and VERIFY_IDENTITY check the server's certificate against "
         "a certificate authority: name it with ssl-ca or ssl-capath\n"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t log_from = file_size(general_log_path(*server));
        // The time limit is there for cases that could hang, such as the FIFO: a plain open for
        // reading would wait until someone opened it for writing.
        const long long start = now_ms();
        client_run run = run_with_files(c.files, answers(server->port) + "select 1\n");
        EXPECT_LT(now_ms() - start, 10000) << "slow to refuse";
        EXPECT_EQ(run.status, 1);
        // Empty output shows that the refusal came before the first prompt.
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.errors);
        // The answers name a server that is up and would accept root, so a run that got past the
        // refusal would leave a connection in this log.
        EXPECT_EQ(connections_since(log_from), 0);
    }
    // Ten levels are read: their ssl-ca asks for TLS the plain server lacks.
    client_run deepest = run_with_files(include_chain(10), answers(server->port));
    EXPECT_EQ(deepest.status, 1);
    // The prompts show that ten levels were accepted, and the report shows that the ssl-ca in the
    // tenth file took effect.
    EXPECT_EQ(deepest.output, prompts + tls_required_report + exit_pause);
}

TEST_F(OptionFileRuns, EveryNameOfATlsSettingRequiresTls) {
    const std::string ca = tls_ca_file(*tls_server);
    struct tls_case {
        const char* name;
        std::string options;
        // False for settings checked against the plain server alone. The CRL and CA paths there
        // name the run's own folder, which holds neither, and the fingerprint is two bytes long,
        // so a login to the TLS server is not expected to succeed.
        bool tls_server_accepts;
    };
    const tls_case cases[] = {
        {"tls-ca", "[client]\ntls-ca=" + ca + "\n", true},
        {"tls-enforce=1", "[mysql]\ntls-enforce=1\n", true},
        {"ssl-enforce=on", "[client-mariadb]\nssl-enforce=on\n", true},
        {"a header with a space before its bracket", "[client ]\ntls-ca=" + ca + "\n", true},
        {"tls-cipher", "[client]\ntls-cipher=ECDHE-ECDSA-AES256-GCM-SHA384\n", true},
        {"ssl-crlpath", "[client]\nssl-crlpath=$DIR\n", false},
        {"tls-crlpath", "[client]\ntls-crlpath=$DIR\n", false},
        {"tls-fp", "[client]\ntls-fp=00:11\n", false},
        {"tls-capath", "[client]\ntls-capath=$DIR\n", false},
    };
    for (const tls_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server without TLS shows whether a setting demands it: were the setting dropped, the
        // login would succeed unencrypted and the status would be 0.
        client_run plain = run_with_files({{"my.cnf", c.options}}, answers(server->port));
        EXPECT_EQ(plain.status, 1);
        EXPECT_EQ(plain.output, prompts + tls_required_report + exit_pause);
        EXPECT_EQ(plain.errors, "");
        if (!c.tls_server_accepts) continue;
        client_run tls =
            run_with_files({{"my.cnf", c.options}}, answers(tls_server->port) + cipher_query);
        EXPECT_EQ(tls.status, 0) << tls.output;
        // A cipher in the answer shows that the session itself is encrypted, which a successful
        // login alone would not.
        EXPECT_NE(shown_cipher(tls.output), "") << tls.output;
    }
}

TEST_F(OptionFileRuns, TlsVerifyPeerOnChecksTheHostName) {
    // This is the CA that belongs to the wrong-name server, so the signature passes and the host
    // name is the one thing left to fail.
    const std::string wrong_ca = "tls-ca=" + tls_ca_file(*wrong_name_server) + "\n";
    const std::string name_report =
        "Error #2026\nTLS/SSL error: Validation of SSL server certificate failed\n";
    // The spellings differ in case on purpose: switch words are read without regard to it.
    for (const char* on : {"ON", "true", "Yes", "1"}) {
        SCOPED_TRACE(on);
        client_run refused =
            run_with_files({{"my.cnf", "[client]\n" + wrong_ca + "tls-verify-peer=" + on + "\n"}},
                           answers(wrong_name_server->port));
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, prompts + name_report + exit_pause);
    }
    // Off, the CA alone checks the signature and not the name.
    client_run unverified =
        run_with_files({{"my.cnf", "[client]\n" + wrong_ca + "tls-verify-peer=OFF\n"}},
                       answers(wrong_name_server->port) + cipher_query);
    EXPECT_EQ(unverified.status, 0) << unverified.output;
    EXPECT_NE(shown_cipher(unverified.output), "") << unverified.output;
    // The right name passes the check.
    client_run right = run_with_files(
        {{"my.cnf", "[client]\ntls-ca=" + tls_ca_file(*tls_server) + "\ntls-verify-peer=ON\n"}},
        answers(tls_server->port) + cipher_query);
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_NE(shown_cipher(right.output), "") << right.output;
}

TEST_F(OptionFileRuns, AFolderOfOptionFilesIsReadInNameOrder) {
    // As Debian lays them out: my.cnf names a folder of *.cnf files.
    const std::vector<option_file> files = {
        {"my.cnf", "[client-server]\n!includedir $DIR/mariadb.conf.d/\n"},
        {"mariadb.conf.d/b.cnf", "[client]\ndefault-character-set=latin1\n"},
        {"mariadb.conf.d/a.cnf", "[client]\ndefault-character-set=utf8mb4\n"},
        {"mariadb.conf.d/b.cnf.orig", "[client]\ndefault-character-set=cp1251\n"},
        {"mariadb.conf.d/my.cnf.d", "[client]\ndefault-character-set=koi8r\n"},
    };
    client_run run =
        run_with_files(files, answers(server->port) + "select @@character_set_client as cs\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.errors, "");
    // a.cnf sets utf8mb4 and b.cnf, read after it, replaces that with latin1. b.cnf is written to
    // disk first, so reading in order of creation would end with utf8mb4. The other two names do
    // not end in .cnf; had either been read last, cp1251 or koi8r would show.
    EXPECT_NE(run.output.find("\ncs     \n====== \nlatin1 \nLoaded Rows: 1\n"), std::string::npos)
        << run.output;
}

// What earlier versions dropped without a word, each holding a policy that
// the plain server cannot meet: every one is read as the server's tools read
// it, and the login never goes out.
TEST_F(OptionFileRuns, DirectivesAndHeadersAsTheServersToolsReadThem) {
    // If a directive or header were passed over, this policy would vanish without a trace and the
    // plain server would accept the login. Each case below therefore fails with status 0 and a
    // logged connection when its construct is not understood.
    const std::string policy = "[client]\nssl-ca=/none.pem\nssl-verify-server-cert\n";
    struct construct_case {
        const char* name;
        std::vector<option_file> files;
    };
    const construct_case cases[] = {
        {"two blanks after !include",
         {{"my.cnf", "[client]\n!include  $DIR/tls.cnf\n"}, {"tls.cnf", policy}}},
        {"a tab after !include",
         {{"my.cnf", "[client]\n!include\t$DIR/tls.cnf\n"}, {"tls.cnf", policy}}},
        {"two blanks after !includedir",
         {{"my.cnf", "[client]\n!includedir  $DIR/conf.d\n"}, {"conf.d/tls.cnf", policy}}},
        {"a header in capitals",
         {{"my.cnf", "[Client]\nssl-ca=/none.pem\nssl-verify-server-cert\n"}}},
        {"a byte-order mark", {{"my.cnf", "\xEF\xBB\xBF" + policy}}},
        {"MySQL's ssl-mode", {{"home/.my.cnf", "[mysql]\nssl-mode=REQUIRED # as in MySQL 8\n"}}},
    };
    for (const construct_case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t log_from = file_size(general_log_path(*server));
        client_run run = run_with_files(c.files, answers(server->port) + "select 1\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, prompts + tls_required_report + exit_pause);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(connections_since(log_from), 0);
    }
}

// ssl-mode with MySQL's meaning, checked in the servers' general logs: how
// each connection came, or that none came.
TEST_F(OptionFileRuns, SslModeAsMysqlMeansIt) {
    // Each CA fits one server. The wrong-name server with wrong_ca passes the signature check and
    // fails on the name; with ca it fails on the signature already. The pairs below use this to
    // tell VERIFY_CA from VERIFY_IDENTITY.
    const std::string ca = "ssl-ca=" + tls_ca_file(*tls_server) + "\n";
    const std::string wrong_ca = "ssl-ca=" + tls_ca_file(*wrong_name_server) + "\n";
    const std::string name_report =
        "Error #2026\nTLS/SSL error: Validation of SSL server certificate failed\n";
    enum class target { plain, tls, wrong_name };
    struct mode_case {
        const char* name;
        std::vector<option_file> files;
        target to;
        std::string logged; // how the connection came, or "" for none
        std::string report; // after the prompts, when it fails
    };
    // The last line does not win in every case. A later ssl-mode replaces an earlier one, and
    // home/.my.cnf is read after my.cnf, but a CA brings TLS back after DISABLED, and
    // ssl-verify-server-cert=0 in a later file does not undo VERIFY_IDENTITY.
    const mode_case cases[] = {
        {"REQUIRED against a plain server",
         {{"my.cnf", "[client]\nssl-mode=REQUIRED\n"}},
         target::plain,
         "",
         tls_required_report},
        {"PREFERRED against a plain server",
         {{"my.cnf", "[client]\nssl-mode=PREFERRED\n"}},
         target::plain,
         "TCP/IP",
         ""},
        {"REQUIRED", {{"my.cnf", "[client]\nssl_mode=required\n"}}, target::tls, "SSL/TLS", ""},
        {"DISABLED", {{"my.cnf", "[client]\nssl-mode=DISABLED\n"}}, target::tls, "TCP/IP", ""},
        {"skip-ssl", {{"my.cnf", "[client]\nskip-ssl\n"}}, target::tls, "TCP/IP", ""},
        {"DISABLED, and a CA on another line",
         {{"my.cnf", "[client]\nssl-mode=DISABLED\n" + ca}},
         target::tls,
         "SSL/TLS",
         ""},
        {"PREFERRED after ssl=0",
         {{"my.cnf", "[client]\nssl=0\nssl-mode=PREFERRED\n"}},
         target::tls,
         "SSL/TLS",
         ""},
        {"the last ssl-mode counts",
         {{"my.cnf", "[client]\nssl-mode=REQUIRED\n"},
          {"home/.my.cnf", "[client]\nssl-mode=DISABLED\n"}},
         target::tls,
         "TCP/IP",
         ""},
        {"VERIFY_CA",
         {{"my.cnf", "[client]\nssl-mode=VERIFY_CA\n" + ca}},
         target::tls,
         "SSL/TLS",
         ""},
        {"VERIFY_CA leaves the name unchecked",
         {{"my.cnf", "[client]\nssl-mode=VERIFY_CA\n" + wrong_ca}},
         target::wrong_name,
         "SSL/TLS",
         ""},
        {"VERIFY_CA against another CA",
         {{"my.cnf", "[client]\nssl-mode=VERIFY_CA\n" + ca}},
         target::wrong_name,
         "",
         "Error #2026\n"},
        {"VERIFY_IDENTITY",
         {{"my.cnf", "[client]\nssl-mode=VERIFY_IDENTITY\n" + ca}},
         target::tls,
         "SSL/TLS",
         ""},
        {"VERIFY_IDENTITY checks the name",
         {{"my.cnf", "[client]\nssl-mode=VERIFY_IDENTITY\n" + wrong_ca}},
         target::wrong_name,
         "",
         name_report},
        {"VERIFY_IDENTITY over ssl-verify-server-cert=0",
         {{"my.cnf", "[client]\nssl-mode=VERIFY_IDENTITY\n" + wrong_ca},
          {"home/.my.cnf", "[client]\nssl-verify-server-cert=0\n"}},
         target::wrong_name,
         "",
         name_report},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        own_server* to = c.to == target::plain ? server
                         : c.to == target::tls ? tls_server
                                               : wrong_name_server;
        // The size is taken from the log of the server this case connects to, since each server
        // writes its own.
        const size_t log_from = file_size(general_log_path(*to));
        client_run run = run_with_files(c.files, answers(to->port) + "select 1\n");
        EXPECT_EQ(run.errors, "");
        const std::vector<std::string> ways = connections_by_transport(*to, log_from);
        if (c.logged.empty()) {
            EXPECT_EQ(run.status, 1);
            // Only the beginning is compared, so a case can leave the wording open. For "Error
            // #2026\n" that is the 41 characters of the prompts and 12 more, and the text of the
            // TLS library after them does not matter.
            EXPECT_EQ(run.output.substr(0, prompts.size() + c.report.size()), prompts + c.report)
                << run.output;
            EXPECT_EQ(ways, std::vector<std::string>{});
        } else {
            EXPECT_EQ(run.status, 0) << run.output;
            // Comparing the whole list also demands exactly one connection: a second logged
            // attempt over another transport would fail the test.
            EXPECT_EQ(ways, std::vector<std::string>{c.logged});
        }
    }
}

TEST_F(OptionFileRuns, AnUnknownNameIsWarnedAboutOnceAndTheRunGoesOn) {
    // The [mysqld] group is the server's, so skip-networking in it must bring no warning. The user
    // stands after the unknown name and the typed user is empty, so a login as root shows that
    // reading went on past the warning.
    client_run run = run_with_files({{"my.cnf", "[mysqld]\nskip-networking\n[mysql]\n"
                                                "no-auto-rehash\nuser=root\n"}},
                                    answers(server->port, "") + "select current_user() as me\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.errors, "sqlcon: $DIR/my.cnf line 4: unknown option 'no-auto-rehash', ignored\n");
    EXPECT_NE(run.output.find("\nroot@"), std::string::npos) << run.output;
}

TEST_F(OptionFileRuns, TypedAnswersWinOverTheFilesHostPortAndUser) {
    // Host, port and user differ in what they lead to: the port refuses connections and the user
    // does not exist, so each outcome below tells which of them came from the file.
    const std::string options = "[client]\nhost=127.0.0.1\nport=" + std::to_string(refused_port()) +
                                "\nuser=no_such_user\n";
    const std::string who = "select current_user() as me\n";
    // Empty answers: all three come from the file, the port where no one listens.
    client_run from_file = run_with_files({{"my.cnf", options}}, "\n\n\n\n");
    EXPECT_EQ(from_file.status, 1);
    // "Error #200" is 10 characters long and leaves the last digit open, so the client's
    // connection errors 2002 and 2003 both pass.
    EXPECT_EQ(from_file.output.substr(0, prompts.size() + 10), prompts + "Error #200")
        << from_file.output;
    // A typed port and user win; the host still comes from the file.
    client_run typed = run_with_files({{"my.cnf", options}},
                                      "\n" + std::to_string(server->port) + "\nroot\n\n" + who);
    // Success needs both typed values: the file's port has no listener, and its user would be
    // denied.
    EXPECT_EQ(typed.status, 0) << typed.output;
    EXPECT_NE(typed.output.find("\nroot@"), std::string::npos) << typed.output;
    client_run file_user =
        run_with_files({{"my.cnf", options}}, "\n" + std::to_string(server->port) + "\n\n\n");
    EXPECT_EQ(file_user.status, 1);
    // The server's refusal names the user it was sent, which shows that the empty answer was
    // filled from the file. The typed port is what let the run get this far.
    EXPECT_EQ(file_user.output, prompts +
                                    "Error #1045\nAccess denied for user "
                                    "'no_such_user'@'127.0.0.1' (using password: NO)\n" +
                                    exit_pause);
}

} // namespace
