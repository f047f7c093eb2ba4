// Ctrl+C on a script (standard input not a terminal): the running statement
// is stopped on the server, nothing more of the script runs, and the exit
// status is 130.
#include <gtest/gtest.h>

#include <csignal>

#include "harness.h"

namespace {

class ScriptInterrupt : public DatabaseTest {};

struct interrupt_case {
    const char* name;
    const char* statement; // changes every row of t to 'ZZ' unless stopped
    const char* waits_at;  // a pause to reach before Ctrl+C, or null: the statement runs
    bool sent;             // the statement reached the server
};

TEST_F(ScriptInterrupt, CtrlCStopsTheStatementAndTheScript) {
    const interrupt_case cases[] = {
        {"while it runs", "update %s.t set c='ZZ' where sleep(0.3)=0", nullptr, true},
        {"at begin", "?update %s.t set c='ZZ'", begin_pause.c_str(), false},
    };
    for (const interrupt_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_sql(direct, "drop table if exists " + db + ".t");
        make_table(direct, db + ".t", "c varchar(2)", "('a'), ('b'), ('c'), ('d'), ('e')");
        char statement[256];
        snprintf(statement, sizeof statement, c.statement, db.c_str());

        sqlcon_child child = spawn_sqlcon();
        send_input(child, login_answers() + statement + "\nselect 'after' as x\n");
        close_input(child);
        if (c.waits_at != nullptr)
            ASSERT_TRUE(read_until(child, c.waits_at)) << child.output;
        else
            ASSERT_TRUE(wait_statement_running(direct, "update " + db + ".t"));
        send_key(child, "\x03");
        EXPECT_TRUE(read_to_end(child));
        EXPECT_EQ(wait_exit(child), 130);
        EXPECT_EQ(child.errors, "");
        if (c.sent) {
            EXPECT_NE(child.output.find("Error #1317\nQuery execution was interrupted\n"),
                      std::string::npos)
                << child.output;
        }
        EXPECT_EQ(child.output.find("after"), std::string::npos) << "the script went on";
        EXPECT_EQ(test_sql_value(direct, "select count(*) from " + db + ".t where c='ZZ'"), "0");
        EXPECT_EQ(test_sql_value(direct, "select count(*) from information_schema.processlist "
                                         "where info like 'update " +
                                             db + ".t%'"),
                  "0");
        close_child(child);
    }
}

// The connection that stops the statement logs in as the session did, with
// the password from wherever it came: an account of no privilege beyond its
// table, with a password typed, in MYSQL_PWD or in an option file.
TEST_F(ScriptInterrupt, CtrlCStopsTheStatementOfAnAccountWithAPassword) {
    const std::string user = db.substr(0, 56) + "_pwd";
    const std::string password = "Stop-me 9";
    test_sql(direct, "DROP USER IF EXISTS '" + user + "'@'%'");
    test_sql(direct, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
    test_sql(direct, "GRANT SELECT, UPDATE ON " + db + ".* TO '" + user + "'@'%'");
    struct password_case {
        const char* name;
        std::string answer;  // the Password: answer
        std::string env;     // MYSQL_PWD=..., or empty
        std::string options; // the option file, or empty
    };
    const password_case cases[] = {
        {"typed", password, "", ""},
        {"MYSQL_PWD", "", "MYSQL_PWD=" + password, ""},
        {"option file", "", "", "[client]\npassword=" + password + "\n"},
    };
    for (const password_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_sql(direct, "drop table if exists " + db + ".t");
        make_table(direct, db + ".t", "c varchar(2)", "('a'), ('b'), ('c'), ('d'), ('e')");
        spawn_options spawn;
        std::string folder;
        if (!c.env.empty()) spawn.env.push_back(c.env);
        if (!c.options.empty()) {
            folder = option_file_folder(c.options);
            spawn.env.push_back("MYSQL_HOME=" + folder);
        }
        sqlcon_child child = spawn_sqlcon(spawn);
        send_input(child, std::string(test_host()) + "\n" + std::to_string(test_port()) + "\n" +
                              user + "\n" + c.answer + "\nupdate " + db +
                              ".t set c='ZZ' where sleep(0.3)=0\n");
        close_input(child);
        ASSERT_TRUE(wait_statement_running(direct, "update " + db + ".t")) << child.output;
        send_key(child, "\x03");
        EXPECT_TRUE(read_to_end(child));
        EXPECT_EQ(wait_exit(child), 130);
        // A stop refused (wrong password, say) is told on standard error.
        EXPECT_EQ(child.errors, "");
        EXPECT_NE(child.output.find("Error #1317\nQuery execution was interrupted\n"),
                  std::string::npos)
            << child.output;
        EXPECT_EQ(test_sql_value(direct, "select count(*) from " + db + ".t where c='ZZ'"), "0");
        close_child(child);
        if (!folder.empty()) remove_tree(folder);
    }
    test_sql(direct, "DROP USER '" + user + "'@'%'");
}

} // namespace
