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

std::string answers(int port) {
    return std::string(test_host()) + "\n" + std::to_string(port) + "\nroot\nsecret\n";
}

// The banner for the fake server's capabilities.
const std::string fake_banner = expected_banner(4 | 8 | 128 | 512 | 8192);

// The fake's own key, which the client can only trust when pinned.
const std::string fake_public_key =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAtOmvjyjo21EapQifSDjg\n"
    "QmdntCH/DIG3tzce6sp39upl2BAMin0q7SAvMzkTKaPJ9rCxZFbBm+y6etDWJDpC\n"
    "gmZFT098Iez2inPHbQxyyNMgrLWkUFuDP1kgFgV98WV7C13tBihTW8sbWm7PajIS\n"
    "3Jy7KpEUKnTktBONYdsZ7x5OWsdWbSDTqxsIpLWwOgv0hQjbyj1EvhsWaRNSNvxf\n"
    "OIyCuOHE/zTdNnnloaDOjzek+EzpSbzuC4itLFxmbZL+W6vEykQz2ZS9PUBU72vD\n"
    "TuvFgb/nLFZY9dpmTzZ4m2kbsRmxoIfhbpZBowHEXUAehrRBX1vPJhn+2B7R9ShG\n"
    "EwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

std::string refused_report(const std::string& method, const std::string& reason) {
    return prompts + "Error #2059\nPlugin " + method + " could not be loaded: " + reason + "\n" +
           exit_pause;
}

// The answers the fake received after the login, one per line.
size_t answer_count(const std::string& record) {
    size_t count = 0;
    for (size_t at = record.find("answer "); at != std::string::npos;
         at = record.find("answer ", at + 1))
        ++count;
    return count;
}

// The fake's certificate (its own CA), its SHA-1 fingerprint, and another
// CA's certificate, for the option files of a case.
struct certificates {
    std::string folder = fake_tls_folder();
    std::string other = fake_tls_folder();
    std::string fingerprint;
    certificates() {
        std::string line =
            command_output("openssl x509 -noout -fingerprint -sha1 -in " + folder + "/cert.pem");
        fingerprint = line.substr(line.find('=') + 1, 59);
    }
    ~certificates() {
        remove_tree(folder);
        remove_tree(other);
    }
    // The options with {ca}, {other} and {fp} put in.
    std::string options(std::string text) const {
        const std::pair<std::string, std::string> marks[] = {{"{ca}", folder + "/cert.pem"},
                                                             {"{other}", other + "/cert.pem"},
                                                             {"{fp}", fingerprint}};
        for (const auto& [mark, value] : marks)
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), value);
        return text;
    }
};

const std::string tls_required =
    "TLS/SSL error: SSL is required, but the server does not support it";
const std::string tls_banner = expected_banner(4 | 8 | 128 | 512 | 2048 | 8192);
const std::string verified = "[client]\nssl-ca={ca}\nssl-verify-server-cert\n";
const std::string reveal_plain =
    "it would reveal the password without TLS (set ssl-ca and ssl-verify-server-cert, or ssl-fp)";
const std::string reveal_unverified =
    "it would reveal the password to a server whose certificate was not verified (set ssl-ca and "
    "ssl-verify-server-cert, or ssl-fp)";
const std::string full_plain =
    "its full authentication would reveal the password without TLS (set ssl-ca and "
    "ssl-verify-server-cert, or ssl-fp, or server-public-key-path)";
const std::string full_unverified =
    "its full authentication would reveal the password to a server whose certificate was not "
    "verified (set ssl-ca and ssl-verify-server-cert, or ssl-fp)";
const std::string in_clear =
    "it would send the password in clear (enable-cleartext-plugin allows it)";

std::string refused_with(unsigned int number, const std::string& text) {
    return prompts + "Error #" + std::to_string(number) + "\n" + text + "\n" + exit_pause;
}

struct hostile_case {
    const char* name;
    std::vector<std::string> fake; // the fake's mode and options; --tls is added when `tls`
    bool tls;                      // the fake offers TLS with its self-signed certificate
    std::string options;           // the option file, with {ca}, {other} and {fp}
    std::string output;            // what the client prints; "" for the library's TLS refusal
    std::string record;            // what the fake received, from the login on
};

// What the fake records of a login.
const std::string login = "login root\n";
const std::string scrambled = "answer of 32 bytes\n";
const std::string closed = "closed\n";

void run_hostile_cases(const std::vector<hostile_case>& cases) {
    certificates certificate;
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fake = c.fake;
        if (c.tls) fake.insert(fake.end(), {"--tls", certificate.folder});
        fake_server server = start_fake_server(fake);
        client_run run = run_with_option_file(certificate.options(c.options), answers(server.port));
        const bool logged_in = c.output.find("Server Capabilites") != std::string::npos;
        EXPECT_EQ(run.status, logged_in ? 0 : 1);
        EXPECT_EQ(run.errors, "");
        if (c.output.empty()) {
            // The library's own words for a certificate it does not trust.
            const std::string refusal = prompts + "Error #2026\nTLS/SSL error: ";
            EXPECT_EQ(run.output.substr(0, refusal.size()), refusal) << run.output;
        } else {
            EXPECT_EQ(run.output, c.output);
        }
        EXPECT_TRUE(record_becomes(server, c.record));
        if (!logged_in && c.record.find("secret") == std::string::npos) {
            EXPECT_EQ(server.record().find("secret"), std::string::npos);
        }
        stop_fake_server(server);
    }
}

// Every step of the login, tried as a hostile server would: each case's
// record shows what left the client, and nothing of the password ("secret")
// ever does where the login is refused.
TEST(HostileServer, EveryPacketOfTheLoginIsJudged) {
    const std::string native = "answer of 20 bytes\n";
    const std::string second = "the server asked for a second method; a login takes one";
    const std::vector<hostile_case> cases = {
        // The gate writes its own first answer whatever the greeting names.
        {"the gate's name in the greeting",
         {"plain", "--greeting-plugin", "sqlcon_gate"},
         false,
         "",
         fake_banner + "\n>",
         login},
        // Which method may be named, and how often.
        {"the gate's name in a switch",
         {"switch", "--method", "sqlcon_gate"},
         false,
         "",
         refused_report("sqlcon_gate", "it is sqlcon's own first answer, which no server asks for"),
         login + closed},
        {"a method with no name",
         {"switch", "--method", ""},
         false,
         "",
         refused_with(2059, "the server asked for a method with no name"),
         login + closed},
        {"the pre-4.1 short scramble",
         {"switch", "--method", "@lone"},
         false,
         "",
         refused_report("mysql_old_password",
                        "the server asked for the scramble of servers before 4.1"),
         login + closed},
        {"a second method",
         {"switch", "--method", "mysql_native_password", "--second-method",
          "mysql_native_password"},
         false,
         "",
         refused_with(2059, second),
         login + native + closed},
        {"a second method after the clear text",
         {"switch", "--method", "mysql_clear_password", "--second-method", "dialog"},
         false,
         "[client]\nenable-cleartext-plugin\n",
         refused_with(2059, second),
         login + "answer secret\\x00\n" + closed},
        // caching_sha2_password: only 01 03, an OK or an error are its fast path.
        {"caching_sha2_password, 01",
         {"switch", "--method", "caching_sha2_password", "--reply", "01"},
         false,
         "",
         refused_report("caching_sha2_password", full_plain),
         login + scrambled + closed},
        {"caching_sha2_password, 04 04",
         {"switch", "--method", "caching_sha2_password", "--reply", "0404"},
         false,
         "",
         refused_report("caching_sha2_password", full_plain),
         login + scrambled + closed},
        {"caching_sha2_password, 01 04 04",
         {"switch", "--method", "caching_sha2_password", "--reply", "010404"},
         false,
         "",
         refused_report("caching_sha2_password", full_plain),
         login + scrambled + closed},
        {"caching_sha2_password, 03 ff",
         {"switch", "--method", "caching_sha2_password", "--reply", "03ff"},
         false,
         "",
         refused_report("caching_sha2_password", full_plain),
         login + scrambled + closed},
        // A fake that ends TLS with a certificate nobody checked gets nothing
        // that reveals the password.
        {"caching_sha2_password over unverified TLS",
         {"switch", "--method", "caching_sha2_password"},
         true,
         "",
         refused_report("caching_sha2_password", full_unverified),
         "tls\n" + login + scrambled + closed},
        {"sha256_password over unverified TLS",
         {"switch", "--method", "sha256_password"},
         true,
         "",
         refused_report("sha256_password", reveal_unverified),
         "tls\n" + login + closed},
        {"mysql_old_password over unverified TLS",
         {"switch", "--method", "mysql_old_password"},
         true,
         "",
         refused_report("mysql_old_password", reveal_unverified),
         "tls\n" + login + closed},
        {"mysql_clear_password over unverified TLS",
         {"switch", "--method", "mysql_clear_password"},
         true,
         "",
         refused_report("mysql_clear_password", in_clear),
         "tls\n" + login + closed},
        // TLS verified by its fingerprint lets the password go; so does
        // enable-cleartext-plugin for clear text, over any TLS.
        {"sha256_password, the fingerprint",
         {"switch", "--method", "sha256_password"},
         true,
         "[client]\nssl-fp={fp}\n",
         tls_banner + "\n>",
         "tls\n" + login + "answer secret\\x00\n"},
        {"mysql_clear_password accepted over unverified TLS",
         {"switch", "--method", "mysql_clear_password"},
         true,
         "[client]\nenable-cleartext-plugin\n",
         tls_banner + "\n>",
         "tls\n" + login + "answer secret\\x00\n"},
        // Servers without plugin authentication: the 4.1 native scramble, and
        // no more.
        {"4.1 without plugin authentication",
         {"plain", "--no-plugin-auth"},
         false,
         "",
         fake_banner + "\n>",
         login + "native answer of 20 bytes\n"},
        {"before 4.1",
         {"plain", "--no-protocol-41"},
         false,
         "",
         refused_with(2059, "the server is older than 4.1: its login would reveal the password"),
         closed},
        {"without plugin authentication, TLS required",
         {"plain", "--no-plugin-auth"},
         false,
         "[client]\nssl\n",
         refused_with(2026, tls_required),
         closed},
        {"without plugin authentication, a switch after the login",
         {"switch", "--no-plugin-auth", "--method", "mysql_clear_password"},
         false,
         "[client]\nenable-cleartext-plugin\n",
         refused_with(2059, second),
         login + "native answer of 20 bytes\n" + closed},
        // The library would answer a method with no name with empty packets:
        // the socket is shut before it can.
        {"without plugin authentication, a switch to no name",
         {"switch", "--no-plugin-auth", "--method", ""},
         false,
         "",
         refused_with(2059, second),
         login + "native answer of 20 bytes\n" + closed},
    };
    run_hostile_cases(cases);
}

// Verified TLS, by the CA with the host name, lets what reveals the password
// go: the gate's own first answer goes over it, a certificate of another CA
// gets nothing, and clear text still needs enable-cleartext-plugin.
TEST(HostileServer, VerifiedTlsLetsThePasswordGoAndNothingElse) {
    const std::vector<hostile_case> cases = {
        {"the gate's name in the greeting, verified TLS",
         {"plain", "--greeting-plugin", "sqlcon_gate"},
         true,
         verified,
         tls_banner + "\n>",
         "tls\n" + login},
        {"the gate's name in the greeting, a certificate of another CA",
         {"plain", "--greeting-plugin", "sqlcon_gate"},
         true,
         "[client]\nssl-ca={other}\nssl-verify-server-cert\n",
         "",
         closed},
        {"mysql_clear_password over verified TLS",
         {"switch", "--method", "mysql_clear_password"},
         true,
         verified,
         refused_report("mysql_clear_password", in_clear),
         "tls\n" + login + closed},
        {"sha256_password over verified TLS",
         {"switch", "--method", "sha256_password"},
         true,
         verified,
         tls_banner + "\n>",
         "tls\n" + login + "answer secret\\x00\n"},
        {"caching_sha2_password over verified TLS",
         {"switch", "--method", "caching_sha2_password"},
         true,
         verified,
         tls_banner + "\n>",
         "tls\n" + login + scrambled + "answer secret\\x00\n"},
    };
    run_hostile_cases(cases);
}

TEST(HostileServer, WithoutTlsOnlyMethodsThatNeverRevealThePasswordRun) {
    struct method_case {
        const char* method;
        std::string options;
        std::string output; // what the client prints
        std::string record; // what the fake received, from the login on
    };
    const method_case cases[] = {
        {"mysql_clear_password", "", refused_report("mysql_clear_password", in_clear),
         "login root\nclosed\n"},
        // Allowed, the password goes with its terminating zero byte.
        {"mysql_clear_password", "[client]\nenable-cleartext-plugin\n", fake_banner + "\n>",
         "login root\nanswer secret\\x00\n"},
        {"mysql_old_password", "", refused_report("mysql_old_password", reveal_plain),
         "login root\nclosed\n"},
        {"sha256_password", "",
         refused_report("sha256_password",
                        "it would reveal the password without TLS (set ssl-ca and "
                        "ssl-verify-server-cert, or ssl-fp, or server-public-key-path)"),
         "login root\nclosed\n"},
        {"dialog", "", refused_report("dialog", "its questions are answered only at a terminal"),
         "login root\nclosed\n"},
        {"auth_gssapi_client", "",
         refused_report("auth_gssapi_client", "sqlcon does not know its exchange"),
         "login root\nclosed\n"},
    };
    for (const method_case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.options);
        fake_server server = start_fake_server({"switch", "--method", c.method});
        client_run run = run_with_option_file(c.options, answers(server.port));
        EXPECT_EQ(run.status, c.output == fake_banner + "\n>" ? 0 : 1);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, c.output);
        EXPECT_TRUE(record_becomes(server, c.record));
        stop_fake_server(server);
    }
}

// The connection ended after the gate's empty first answer: nothing of the
// password reached the fake.
void expect_closed_after_the_first_answer(const fake_server& server) {
    EXPECT_TRUE(
        wait_until([&] { return server.record().find("closed\n") != std::string::npos; }, 10000));
    EXPECT_EQ(answer_count(server.record()), 1u) << server.record();
}

TEST(HostileServer, CachingSha2PasswordGoesNoFurtherThanItsFastPathWithoutTls) {
    // The scrambled password may go; the password itself, in clear or to the
    // server's own key, may not.
    fake_server server = start_fake_server({"switch", "--method", "caching_sha2_password"});
    client_run run = run_with_option_file("", answers(server.port));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, refused_report("caching_sha2_password", full_plain));
    expect_closed_after_the_first_answer(server);
    EXPECT_EQ(server.record().find("secret"), std::string::npos);
    stop_fake_server(server);

    // With the server's key pinned, the password goes encrypted to that key.
    std::string folder = make_temp_dir("sqlcon-key");
    write_file(folder + "/key.pem", fake_public_key);
    server = start_fake_server({"switch", "--method", "caching_sha2_password"});
    run = run_with_option_file("[client]\nserver-public-key=" + folder + "/key.pem\n",
                               answers(server.port));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, fake_banner + "\n>");
    EXPECT_TRUE(wait_until([&] { return answer_count(server.record()) == 2; }, 10000))
        << server.record();
    EXPECT_EQ(server.record().find("secret"), std::string::npos);
    EXPECT_EQ(server.record().find("answer \\x02\n"), std::string::npos) << "the key was asked for";
    stop_fake_server(server);

    // A pinned key that cannot be read is not replaced by the server's own.
    server = start_fake_server({"switch", "--method", "caching_sha2_password"});
    run = run_with_option_file("[client]\nserver-public-key=" + folder + "/none.pem\n",
                               answers(server.port));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, refused_report("caching_sha2_password",
                                         "the key named by server-public-key-path cannot be "
                                         "read, and the server's own key is not trusted"));
    expect_closed_after_the_first_answer(server);
    stop_fake_server(server);
    remove_tree(folder);
}

TEST(HostileServer, TlsRequiredAgainstAServerWithoutItSendsNothingOfTheLogin) {
    const char* options[] = {
        "[client]\nssl\n",
        "[client]\nssl-enforce=1\n",
        "[client]\nssl-ca=/nonexistent/ca.pem\n",
        "[client]\nssl-cipher=AES256-SHA\n",
        "[client]\ntls-version=TLSv1.3\n",
        "[client]\nssl-verify-server-cert\n",
    };
    for (const char* option : options) {
        SCOPED_TRACE(option);
        fake_server server = start_fake_server({"plain"});
        client_run run = run_with_option_file(option, answers(server.port) + "select 1\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output,
                  prompts +
                      "Error #2026\nTLS/SSL error: SSL is required, but the server does not "
                      "support it\n" +
                      exit_pause);
        EXPECT_TRUE(record_becomes(server, "closed\n"));
        stop_fake_server(server);
    }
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
        fake_server server = start_fake_server({"infile", "--file", c.asked_for});
        client_run run = run_with_option_file(c.options, answers(server.port) + statement);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, fake_banner + "\n>" + c.report + "\n>");
        EXPECT_EQ(server.record(), c.record);
        stop_fake_server(server);
    }
    remove_tree(folder);
}

// connect-timeout bounds the whole login, every wait of it together: a
// server that says nothing, and one that trickles its greeting a byte a
// second, are refused after it with one report.
TEST(HostileServer, TheConnectTimeoutBoundsTheWholeLogin) {
    for (const char* mode : {"silent", "trickle"}) {
        SCOPED_TRACE(mode);
        fake_server server = start_fake_server({mode});
        std::string folder = option_file_folder("[client]\nconnect-timeout=2\n");
        spawn_options spawn;
        spawn.no_terminal = true;
        spawn.env.push_back("MYSQL_HOME=" + folder);
        const long long start = now_ms();
        sqlcon_child child = spawn_sqlcon(spawn);
        send_input(child, answers(server.port) + "select 1\n");
        close_input(child);
        // Two seconds of waiting, with two more to spare for a loaded machine.
        const std::string expected = prompts +
                                     "Error #2013\nLost connection to server: the login did not "
                                     "end within 2 s (connect-timeout sets this limit)\n" +
                                     exit_pause;
        EXPECT_TRUE(read_until(child, expected, 4000)) << child.output;
        EXPECT_GE(now_ms() - start, 1900);
        EXPECT_EQ(wait_exit(child, 10000), 1);
        EXPECT_EQ(child.output, expected);
        close_child(child);
        remove_tree(folder);
        // Nothing of the login was sent.
        EXPECT_EQ(server.record().find("login"), std::string::npos) << server.record();
        stop_fake_server(server);
    }
}

TEST(HostileServer, AMalformedPacketClosesTheConnection) {
    fake_server server = start_fake_server({"malformed"});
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

TEST(HostileServer, AStreamedRowThatCannotBeReadClosesTheConnection) {
    fake_server server = start_fake_server({"badrow"});
    client_run run =
        run_with_option_file("", answers(server.port) + "_select a\nselect 2\n_select 3\nquit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    const std::string gone = "Error #2006\nServer has gone away\n";
    EXPECT_EQ(run.output, fake_banner +
                              "\n>FieldCount: 1\n   #0. a () - default=(null)  size=10.0  "
                              "maxsize=0  flags=0\n\na \n= \nok \nLoaded Rows: 1\nError "
                              "#2000\nUnknown or undefined error code\n\n>" +
                              gone + "\n>" + gone + "\n>");
    // Nothing more was sent once the stream was out of step.
    EXPECT_EQ(server.record(), "query select a\n");
    stop_fake_server(server);
}

// The connection that Ctrl+C opens to stop a statement logs in under the same
// judgement: a hostile server there gets nothing of the password either,
// and the refused stop is reported before the session's connection is cut.
TEST(HostileServer, TheConnectionThatStopsAStatementIsJudgedAlike) {
    struct stop_case {
        std::vector<std::string> fake; // switch options for the stop's login
        std::string report;            // the client's line on standard error
        std::string record;            // what the stop's login sent
    };
    const stop_case cases[] = {
        {{"--method", "caching_sha2_password", "--reply", "0404"},
         "#2059 Plugin caching_sha2_password could not be loaded: " + full_plain,
         "login root\nanswer of 32 bytes\nclosed\n"},
        {{"--method", "sha256_password"},
         "#2059 Plugin sha256_password could not be loaded: it would reveal the password without "
         "TLS (set ssl-ca and ssl-verify-server-cert, or ssl-fp, or server-public-key-path)",
         "login root\nclosed\n"},
        {{"--method", "sqlcon_gate"},
         "#2059 Plugin sqlcon_gate could not be loaded: it is sqlcon's own first answer, which no "
         "server asks for",
         "login root\nclosed\n"},
        {{"--method", "mysql_native_password", "--second-method", "mysql_native_password"},
         "#2059 the server asked for a second method; a login takes one",
         "login root\nanswer of 20 bytes\nclosed\n"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.report);
        std::vector<std::string> fake = {"stop"};
        fake.insert(fake.end(), c.fake.begin(), c.fake.end());
        fake_server server = start_fake_server(fake);
        sqlcon_child child = spawn_sqlcon();
        send_input(child, answers(server.port) + "update t set c = 1\n");
        close_input(child);
        ASSERT_TRUE(wait_until(
            [&] { return server.record().find("query update") != std::string::npos; }, 10000))
            << child.output;
        send_key(child, "\x03");
        EXPECT_TRUE(read_to_end(child));
        // The stop was never sent: the session's connection is cut so that
        // control comes back, and the piped script ends, as after any Ctrl+C.
        EXPECT_EQ(wait_exit(child), 130);
        EXPECT_EQ(child.output, fake_banner +
                                    "\n>Error #2013\nLost connection to server during query: the "
                                    "server could not be reached to stop the statement\n");
        EXPECT_EQ(child.errors,
                  "sqlcon: cannot stop the statement on the server: " + c.report + "\n");
        child.errors.clear();
        close_child(child);
        EXPECT_TRUE(
            wait_until([&] { return read_file(server.dir + "/record.stop") == c.record; }, 10000))
            << read_file(server.dir + "/record.stop");
        EXPECT_EQ(server.record(), "login root\nquery update t set c = 1\n");
        stop_fake_server(server);
    }
}

// Dialog's questions at a terminal, over TLS whose certificate was verified.
sqlcon_child start_at_terminal(const std::string& option_folder) {
    spawn_options options;
    options.stdin_on_pty = true;
    options.env.push_back("MYSQL_HOME=" + option_folder);
    return spawn_sqlcon(options);
}

TEST(HostileServer, DialogQuestionsAreAnsweredAtTheTerminalOnlyOverVerifiedTls) {
    certificates certificate;
    const std::string options = certificate.options(verified);
    // Piped, a script's next lines never answer the server's questions.
    fake_server server =
        start_fake_server({"switch", "--method", "dialog", "--tls", certificate.folder});
    client_run piped = run_with_option_file(options, answers(server.port) + "first\nsecond\n");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.output,
              refused_report("dialog", "its questions are answered only at a terminal"));
    EXPECT_TRUE(record_becomes(server, "tls\nlogin root\nclosed\n"));
    stop_fake_server(server);

    // At a terminal, over TLS nobody verified, no question is asked.
    server = start_fake_server({"switch", "--method", "dialog", "--tls", certificate.folder});
    std::string unverified_folder = option_file_folder("[client]\nssl\n");
    sqlcon_child child = start_at_terminal(unverified_folder);
    send_input(child, answers(server.port));
    const std::string refusal = refused_report("dialog", reveal_unverified);
    EXPECT_TRUE(read_until(child, exit_pause)) << child.output;
    send_input(child, "x");
    EXPECT_EQ(wait_exit(child), 1);
    EXPECT_EQ(child.output.find("First question"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find(refusal.substr(prompts.size())), std::string::npos) << child.output;
    close_child(child);
    EXPECT_TRUE(record_becomes(server, "tls\nlogin root\nclosed\n"));
    stop_fake_server(server);
    remove_tree(unverified_folder);

    // Verified, each question is asked and answered there.
    server = start_fake_server({"switch", "--method", "dialog", "--tls", certificate.folder});
    std::string verified_folder = option_file_folder(options);
    child = start_at_terminal(verified_folder);
    send_input(child, answers(server.port));
    ASSERT_TRUE(read_until(child, "First question: ")) << child.output;
    send_input(child, "first answer\n");
    ASSERT_TRUE(read_until(child, "Second question: ")) << child.output;
    send_input(child, "second answer\n");
    ASSERT_TRUE(read_until(child, "\n>")) << child.output;
    send_input(child, "quit\n");
    EXPECT_EQ(wait_exit(child), 0);
    close_child(child);
    EXPECT_TRUE(record_becomes(server, "tls\nlogin root\nanswer first answer\\x00\nanswer second "
                                       "answer\\x00\n"));
    stop_fake_server(server);
    remove_tree(verified_folder);
}

} // namespace
