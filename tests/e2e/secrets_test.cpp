// Secrets in the process: a command given as an argument that stays out of the
// history is not left in the argument list, MYSQL_PWD logs in and then leaves
// the environment, and no core file can hold the password.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "harness.h"

namespace {

class Secrets : public DatabaseTest {
  protected:
    // The NUL-separated file of the running child, as any user may read it.
    std::string proc_file(const sqlcon_child& child, const char* name) {
        return read_file("/proc/" + std::to_string(child.pid) + "/" + name);
    }
};

TEST_F(Secrets, ASecretArgumentLeavesTheArgumentListOnceCopied) {
    const std::string user = db.substr(0, 50) + "_s";
    const std::string secret_command =
        "create user '" + user + "'@'%' identified by 'argument-secret'";
    const std::string plain_command = "select 'visible' as a";
    spawn_options options;
    options.args = {secret_command, plain_command};
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers());
    // Both arguments have run; standard input stays open, so the run goes on.
    ASSERT_TRUE(read_until(child, "visible \nLoaded Rows: 1\n\n>")) << child.output;
    const std::string arguments = proc_file(child, "cmdline");
    EXPECT_EQ(arguments.find("argument-secret"), std::string::npos);
    EXPECT_NE(arguments.find(plain_command), std::string::npos);
    // No core file: its limit is 0 from before the password is read.
    const std::string limits = proc_file(child, "limits");
    const size_t core = limits.find("Max core file size");
    ASSERT_NE(core, std::string::npos);
    std::istringstream line(limits.substr(core + 18, limits.find('\n', core) - core - 18));
    std::string soft, hard;
    line >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
    close_input(child);
    EXPECT_EQ(wait_exit(child), 0);
    close_child(child);
    test_sql(direct, "drop user '" + user + "'@'%'");
}

TEST_F(Secrets, MysqlPwdLogsInAndLeavesTheEnvironment) {
    const std::string user = db.substr(0, 50) + "_p";
    test_sql(direct, "create user '" + user + "'@'%' identified by 'environment-secret'");
    spawn_options options;
    options.env = {"MYSQL_PWD=environment-secret"};
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, std::string(test_host()) + "\n" + std::to_string(test_port()) + "\n" + user +
                          "\n\nselect current_user() like '" + user + "@%' as a\n");
    ASSERT_TRUE(read_until(child, "\n1 \nLoaded Rows: 1\n\n>")) << child.output;
    EXPECT_EQ(proc_file(child, "environ").find("environment-secret"), std::string::npos);
    close_input(child);
    EXPECT_EQ(wait_exit(child), 0);
    close_child(child);
    test_sql(direct, "drop user '" + user + "'@'%'");
}

} // namespace
