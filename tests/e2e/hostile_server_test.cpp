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

TEST(HostileServer, WithoutTlsOnlyMethodsThatNeverRevealThePasswordRun) {
    const std::string reveal = "it would reveal the password without TLS";
    struct method_case {
        const char* method;
        std::string options;
        std::string output; // what the client prints
        std::string record; // what the fake received, from the login on
    };
    const method_case cases[] = {
        {"mysql_clear_password", "",
         refused_report("mysql_clear_password",
                        "it would send the password without TLS (enable-cleartext-plugin "
                        "allows it)"),
         "login root\nclosed\n"},
        // Allowed, the password goes with its terminating zero byte.
        {"mysql_clear_password", "[client]\nenable-cleartext-plugin\n", fake_banner + "\n>",
         "login root\nanswer secret\\x00\n"},
        {"mysql_old_password", "", refused_report("mysql_old_password", reveal),
         "login root\nclosed\n"},
        {"sha256_password", "", refused_report("sha256_password", reveal), "login root\nclosed\n"},
        {"dialog", "", refused_report("dialog", "its questions are answered only at a terminal"),
         "login root\nclosed\n"},
        {"auth_gssapi_client", "", refused_report("auth_gssapi_client", reveal),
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
    EXPECT_EQ(run.output, refused_report("caching_sha2_password",
                                         "its full authentication would reveal the password "
                                         "without TLS (server-public-key-path names the "
                                         "server's key)"));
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
                                         "read, and the server's own key is not trusted "
                                         "without TLS"));
    expect_closed_after_the_first_answer(server);
    stop_fake_server(server);
    remove_tree(folder);
}

TEST(HostileServer, AServerThatNamesNoMethodGetsNothingOfTheLogin) {
    // Without plugin authentication the library would answer at once, past the
    // checks: such a server is refused before anything is sent.
    fake_server server = start_fake_server({"plain", "--no-plugin-auth"});
    client_run run = run_with_option_file("", answers(server.port));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, prompts +
                              "Error #2059\nthe server does not announce plugin authentication: "
                              "the login cannot be checked before it is sent, and nothing of it "
                              "was sent\n" +
                              exit_pause);
    EXPECT_TRUE(record_becomes(server, "closed\n"));
    stop_fake_server(server);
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

TEST(HostileServer, ASilentServerMeetsTheConnectTimeout) {
    fake_server server = start_fake_server({"silent"});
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

TEST(HostileServer, DialogQuestionsOverTlsAreAnsweredAtTheTerminalOnly) {
    const std::string tls = fake_tls_folder();
    // Piped, a script's next lines never answer the server's questions.
    fake_server server = start_fake_server({"switch", "--method", "dialog", "--tls", tls});
    client_run piped = run_with_option_file("", answers(server.port) + "first\nsecond\n");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.output,
              refused_report("dialog", "its questions are answered only at a terminal"));
    EXPECT_TRUE(record_becomes(server, "tls\nlogin root\nclosed\n"));
    stop_fake_server(server);

    // At a terminal each question is asked and answered there.
    server = start_fake_server({"switch", "--method", "dialog", "--tls", tls});
    spawn_options options;
    options.stdin_on_pty = true;
    sqlcon_child child = spawn_sqlcon(options);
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
    remove_tree(tls);
}

} // namespace
