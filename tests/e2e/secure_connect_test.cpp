// Connecting securely to real servers: TLS whenever the server offers it, TLS
// that the option files ask for and that holds, certificates checked as asked,
// LOAD DATA LOCAL only when turned on, and the option files' password for an
// empty answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "harness.h"

namespace {

const std::string prompts = "Connect to: Server port: User: Password: ";
const std::string tls_required_report =
    "Error #2026\nTLS/SSL error: SSL is required, but the server does not support it\n";

std::string answers(int port, const std::string& user = "root", const std::string& password = "") {
    return std::string(test_host()) + "\n" + std::to_string(port) + "\n" + user + "\n" + password +
           "\n";
}

// A server with TLS for the whole suite, started for its first test, beside
// the shared one without.
class SecureConnect : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        REQUIRE_SERVER(check_own_servers());
        if (tls_server != nullptr) return;
        tls_server = new own_server(start_tls_server());
        ASSERT_GT(tls_server->port, 0) << "the suite's TLS server did not start";
    }
    static void TearDownTestSuite() {
        if (tls_server == nullptr) return;
        discard_own_server(*tls_server);
        delete tls_server;
        tls_server = nullptr;
    }

    static own_server* tls_server;
};

own_server* SecureConnect::tls_server = nullptr;

TEST_F(SecureConnect, TlsIsUsedWheneverTheServerOffersIt) {
    client_run with_tls = run_with_option_file("", answers(tls_server->port) + cipher_query);
    EXPECT_EQ(with_tls.status, 0) << with_tls.output;
    EXPECT_NE(shown_cipher(with_tls.output), "") << with_tls.output;
    EXPECT_NE(shown_cipher(with_tls.output), "(no listing)") << with_tls.output;

    // A server without TLS gets the session in plain text, as before.
    client_run plain = run_with_option_file("", answers(test_port()) + cipher_query);
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(shown_cipher(plain.output), "") << plain.output;
    EXPECT_EQ(plain.errors, "");

    // ssl=0 alone asks for no TLS at all.
    client_run off =
        run_with_option_file("[client]\nssl=0\n", answers(tls_server->port) + cipher_query);
    EXPECT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(shown_cipher(off.output), "") << off.output;
}

TEST_F(SecureConnect, TlsAskedForInTheOptionFilesIsRequired) {
    const std::string ca = tls_ca_file(*tls_server);
    struct required_case {
        const char* name;
        std::string options;
        bool tls_server_accepts; // with the TLS server it connects
    };
    const required_case cases[] = {
        {"ssl", "[mysql]\nssl\n", true},
        {"ssl=1 in client", "[client]\nssl=1\n", true},
        {"ssl-enforce", "[client-server]\nssl-enforce=1\n", true},
        {"ssl-ca alone", "[client]\nssl-ca=" + ca + "\n", true},
        {"ssl-ca with ssl=0", "[client]\nssl-ca=" + ca + "\nssl=0\n", true},
        {"tls-version", "[mysql]\ntls-version=TLSv1.2,TLSv1.3\n", true},
        {"ssl-cipher", "[client-mariadb]\nssl-cipher=ECDHE-ECDSA-AES256-GCM-SHA384\n", true},
        {"ssl-capath", "[client]\nssl-capath=" + tls_server->dir + "/tls\n", false},
        {"ssl-crl", "[client]\nssl-crl=" + tls_server->dir + "/tls/none.crl\n", false},
        {"ssl-cert and ssl-key",
         "[client]\nssl-cert=" + tls_server->dir + "/tls/cert.pem\n" +
             "ssl-key=" + tls_server->dir + "/tls/key.pem\n",
         false},
        {"ssl-verify-server-cert", "[client]\nssl-ca=" + ca + "\nssl-verify-server-cert\n", true},
    };
    for (const required_case& c : cases) {
        SCOPED_TRACE(c.name);
        client_run refused = run_with_option_file(c.options, answers(test_port()) + "select 1\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, prompts + tls_required_report + exit_pause);
        EXPECT_EQ(refused.errors, "");
        if (!c.tls_server_accepts) continue;
        client_run accepted =
            run_with_option_file(c.options, answers(tls_server->port) + cipher_query);
        EXPECT_EQ(accepted.status, 0) << accepted.output;
        EXPECT_NE(shown_cipher(accepted.output), "") << accepted.output;
    }
}

TEST_F(SecureConnect, TheCertificateIsVerifiedAsAsked) {
    own_server wrong = start_tls_server("wrong-name");
    const std::string right_ca = "ssl-ca=" + tls_ca_file(*tls_server) + "\n";
    const std::string wrong_ca = "ssl-ca=" + tls_ca_file(wrong) + "\n";
    const std::string verify = "ssl-verify-server-cert\n";
    const std::string name_report =
        "Error #2026\nTLS/SSL error: Validation of SSL server certificate failed\n";

    // A bare ssl-verify-server-cert, which the library alone would skip.
    client_run right = run_with_option_file("[mysql]\n" + right_ca + verify,
                                            answers(tls_server->port) + cipher_query);
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_NE(shown_cipher(right.output), "") << right.output;

    // Signed by the CA that was given, but for wrong.example: only the
    // verification checks the host name.
    client_run wrong_name =
        run_with_option_file("[mysql]\n" + wrong_ca + verify, answers(wrong.port) + "select 1\n");
    EXPECT_EQ(wrong_name.status, 1);
    EXPECT_EQ(wrong_name.output, prompts + name_report + exit_pause);
    client_run unverified =
        run_with_option_file("[mysql]\n" + wrong_ca, answers(wrong.port) + cipher_query);
    EXPECT_EQ(unverified.status, 0) << unverified.output;
    EXPECT_NE(shown_cipher(unverified.output), "") << unverified.output;

    // The CA's revocation list names the wrong.example certificate.
    client_run revoked =
        run_with_option_file("[mysql]\n" + wrong_ca + "ssl-crl=" + wrong.dir + "/tls/crl.pem\n",
                             answers(wrong.port) + "select 1\n");
    EXPECT_EQ(revoked.status, 1);
    EXPECT_EQ(revoked.output,
              prompts + "Error #2026\nTLS/SSL error: certificate revoked\n" + exit_pause);

    // A CA that did not sign the certificate, and no CA at all: the chain
    // fails, in OpenSSL's words.
    const std::string chain_report = prompts + "Error #2026\nTLS/SSL error: ";
    for (const std::string& options : {"[client]\n" + right_ca, "[client]\n" + verify}) {
        SCOPED_TRACE(options);
        client_run unknown = run_with_option_file(options, answers(wrong.port) + "select 1\n");
        EXPECT_EQ(unknown.status, 1);
        EXPECT_EQ(unknown.output.substr(0, chain_report.size()), chain_report) << unknown.output;
    }
    discard_own_server(wrong);
}

TEST_F(SecureConnect, AnEmptyPasswordAnswerLetsTheOptionFilesPasswordApply) {
    const std::string user = db.substr(0, 60) + "_u";
    const std::string password = "s3cret-from-file";
    test_sql(direct, "DROP USER IF EXISTS '" + user + "'@'%'");
    test_sql(direct, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
    const std::string listing = "select current_user() like '" + user + "@%' as me\n";

    client_run from_file = run_with_option_file("[client]\npassword=" + password + "\n",
                                                answers(test_port(), user, "") + listing);
    EXPECT_EQ(from_file.status, 0) << from_file.output;
    EXPECT_NE(from_file.output.find("\nme \n== \n1  \nLoaded Rows: 1\n"), std::string::npos)
        << from_file.output;

    // A typed password wins over the file's.
    client_run typed = run_with_option_file("[client]\npassword=not-this-one\n",
                                            answers(test_port(), user, password) + listing);
    EXPECT_EQ(typed.status, 0) << typed.output;

    // Without an option file an empty answer is no password, as before.
    client_run none = run_with_option_file("", answers(test_port(), user, ""));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, prompts + "Error #1045\nAccess denied for user '" + user +
                               "'@'127.0.0.1' (using password: NO)\n" + exit_pause);
    test_sql(direct, "DROP USER '" + user + "'@'%'");
}

TEST_F(SecureConnect, LoadDataLocalIsOffUnlessTheOptionFilesTurnItOn) {
    test_sql(direct, "CREATE TABLE " + db + ".t (a INT, b INT)");
    std::string folder = make_temp_dir("sqlcon-options");
    std::ofstream(folder + "/data.csv") << "1,2\n3,4\n";
    const std::string statement = "load data local infile '" + folder + "/data.csv' into table " +
                                  db + ".t fields terminated by ','";
    // The server's own refusal, as a connection without LOAD DATA LOCAL gets it.
    MYSQL* without = mysql_init(nullptr);
    const unsigned int off = 0;
    mysql_options(without, MYSQL_OPT_LOCAL_INFILE, &off);
    ASSERT_NE(mysql_real_connect(without, test_host(), "root", "", nullptr,
                                 static_cast<unsigned>(test_port()), nullptr, 0),
              nullptr);
    const std::string refusal = error_report_for(without, statement);
    mysql_close(without);
    ASSERT_NE(refusal.find("Error #4166\n"), std::string::npos) << refusal;

    struct infile_case {
        const char* options;
        bool loads;
    };
    const infile_case cases[] = {
        {"", false},
        {"[mysqld]\nlocal-infile\n", false},
        {"[client]\nlocal-infile\n", true},
        {"[mysql]\nlocal-infile=1\n", true},
    };
    for (const infile_case& c : cases) {
        SCOPED_TRACE(c.options);
        test_sql(direct, "DELETE FROM " + db + ".t");
        client_run run = run_with_option_file(c.options, answers(test_port()) + statement + "\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output,
                  banner + "\n>" +
                      (c.loads ? "Records: 2  Deleted: 0  Skipped: 0  Warnings: 0\n" : refusal) +
                      "\n>");
        EXPECT_EQ(test_sql_value(direct, "SELECT COUNT(*) FROM " + db + ".t"), c.loads ? "2" : "0");
    }
    remove_tree(folder);
}

TEST_F(SecureConnect, TheConnectionThatStopsAStatementHasTheSameTls) {
    MYSQL* own = connect_own(*tls_server);
    test_sql(own, "create database if not exists stop_test");
    test_sql(own, "create or replace table stop_test.t (c varchar(2)) engine=InnoDB");
    test_sql(own, "insert into stop_test.t values ('a'), ('b'), ('c'), ('d'), ('e')");
    const std::string handshakes = "select variable_value from information_schema.global_status "
                                   "where variable_name = 'Ssl_accepts'";
    const long before = std::stol(test_sql_value(own, handshakes));

    // A bare ssl, which the library alone skips: only the client's own set-up
    // of a handle asks for TLS.
    std::string folder = option_file_folder("[client]\nssl\n");
    spawn_options spawn;
    spawn.env.push_back("MYSQL_HOME=" + folder);
    sqlcon_child child = spawn_sqlcon(spawn);
    send_input(child, answers(tls_server->port) +
                          "update stop_test.t set c='ZZ' where sleep(0.3)=0\nselect 'after'\n");
    close_input(child);
    ASSERT_TRUE(wait_statement_running(own, "update stop_test.t")) << child.output;
    send_key(child, "\x03");
    EXPECT_TRUE(read_to_end(child));
    EXPECT_EQ(wait_exit(child), 130);
    EXPECT_NE(child.output.find("Error #1317\nQuery execution was interrupted\n"),
              std::string::npos)
        << child.output;
    // Both connections used TLS: the session's and the one that sent KILL QUERY.
    EXPECT_EQ(std::stol(test_sql_value(own, handshakes)) - before, 2);
    EXPECT_EQ(test_sql_value(own, "select count(*) from stop_test.t where c='ZZ'"), "0");
    test_sql(own, "drop database stop_test");
    mysql_close(own);
    close_child(child);
    remove_tree(folder);
}

TEST_F(SecureConnect, ARelayThatHidesTlsGetsNoLoginWhenTlsIsRequired) {
    // Between the client and the TLS server, a relay that clears CLIENT_SSL in
    // the greeting and forwards everything else.
    fake_server relay = start_fake_server({"relay", "--to", std::to_string(tls_server->port)});
    for (const char* options : {"[client]\nssl\n", "[mysql]\nssl-verify-server-cert\n"}) {
        SCOPED_TRACE(options);
        size_t seen = relay.record().size();
        client_run refused =
            run_with_option_file(options, answers(relay.port) + "select current_user()\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, prompts + tls_required_report + exit_pause);
        EXPECT_TRUE(wait_until([&] { return relay.record().size() > seen; }, 10000));
        EXPECT_EQ(relay.record().substr(seen), "closed\n");
    }
    // Not required, TLS is used only when offered: the login passes in plain
    // text, by a method that never reveals the password.
    size_t seen = relay.record().size();
    client_run plain = run_with_option_file("", answers(relay.port) + cipher_query);
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(shown_cipher(plain.output), "");
    EXPECT_TRUE(wait_until([&] { return relay.record().size() > seen + 11; }, 10000));
    EXPECT_EQ(relay.record().substr(seen), "login root\nclosed\n");
    stop_fake_server(relay);
}

} // namespace
