// The README's way to count a script's failed statements, taken from the
// README as written and run on the output of a script whose failures are
// known: errors after the prompt, after rows and a first result, after an
// argument's echoed line, of a lost connection, among values and column
// names that look like error reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// The command of the README's example after its marker, without "$ ".
std::string readme_command() {
    const std::string readme = read_file(source_tree_file("README.md"));
    const size_t marker = readme.find("<!-- failed-statements:");
    if (marker == std::string::npos) return "";
    const size_t line = readme.find("\n    $ grep ", marker);
    if (line == std::string::npos) return "";
    const size_t start = line + 7;
    return readme.substr(start, readme.find('\n', start) - start);
}

class ReadmeRecipe : public DatabaseTest {};

TEST_F(ReadmeRecipe, CountsEveryFailedStatementOfAScript) {
    const std::string command = readme_command();
    ASSERT_EQ(command.substr(0, 5), "grep ") << command;
    make_table(direct, db + ".t", "id int primary key");
    test_sql(direct, "create procedure " + db +
                         ".first_then_fail() begin select 1 as a; select * from " + db +
                         ".nosuch; end");
    // What fails, each kind in its own place of the output.
    const std::vector<std::string> failing = {
        "select nosuchcolumn from " + db + ".t", // right after the prompt
        "selec 1",                               // a syntax error
        "insert into " + db + ".t values (1)",   // a duplicate, once the row is in
        "_select seq, if(seq = 50, (select 1 union select 2), 0) from mysql.seq_1_to_100",
        "call " + db + ".first_then_fail()", // after a first result
        "use nosuch_" + db,
    };
    // What succeeds, some of it looking like an error's report.
    const std::vector<std::string> passing = {
        "select 'Error #5' as e",
        "select 7 as `Error #7`",
        "select concat('x', char(10), 'Error #3') v",
        "select 1 as ok",
        "do 1",
    };
    std::string script = "insert into " + db + ".t values (1)\n";
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
        if (i % 8 == 3) {
            script += failing[static_cast<size_t>(i / 8) % failing.size()] + "\n";
            ++failures;
        } else {
            script += passing[static_cast<size_t>(i) % passing.size()] + "\n";
        }
    }
    // The connection ends: the statement that ends it, the one that finds it
    // lost and the one after.
    script += "kill connection_id()\nselect 1\nselect 2\n";
    failures += 3;

    const std::string dir = make_temp_dir("sqlcon-recipe");
    spawn_options options;
    options.stdout_path = dir + "/report.txt";
    // Statements as arguments too: one fails after its echoed command line.
    options.args = {"select * from " + db + ".nosuch", "select 2 as fine"};
    failures += 1;
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers() + script);
    close_input(child);
    EXPECT_TRUE(read_to_end(child, 60000));
    EXPECT_EQ(wait_exit(child), 0);
    close_child(child);

    const std::string counted = command_output("cd " + shell_quote(dir) + " && " + command);
    EXPECT_EQ(counted, std::to_string(failures) + "\n")
        << command << "\n"
        << read_file(dir + "/report.txt").substr(0, 3000);
    remove_tree(dir);
}

} // namespace
