// The file name that a LOAD DATA LOCAL INFILE statement names itself: the one
// file that may be sent for it.
#include <gtest/gtest.h>

#include <string>

#include "client/local_infile.h"

namespace {

TEST(LocalInfileName, TakesTheStatementsOwnFileName) {
    struct name_case {
        std::string statement;
        const char* name; // null: no name, nothing is ever sent
    };
    // Null and "" differ: INFILE '' does name a file, with an empty name. Doubled quotes stand for
    // one quote, \n becomes a newline, and \% keeps its backslash. A name with \0 in it counts as
    // no name, as a C string could not carry what follows the zero.
    const name_case cases[] = {
        {"LOAD DATA LOCAL INFILE 'data.csv' INTO TABLE t", "data.csv"},
        {"load data local infile \"/tmp/a b.csv\" into table t", "/tmp/a b.csv"},
        {"  Load\tData\nLocal  InFile'data.csv'", "data.csv"},
        {"LOAD DATA LOW_PRIORITY LOCAL INFILE 'x' INTO TABLE t", "x"},
        {"LOAD DATA CONCURRENT LOCAL INFILE 'x' INTO TABLE t", "x"},
        {"/* c */ LOAD /* c */ DATA LOCAL /**/ INFILE /* c */ 'x'", "x"},
        {"LOAD DATA LOCAL INFILE 'it''s' INTO TABLE t", "it's"},
        {"LOAD DATA LOCAL INFILE 'a\\'b\\\\c\\nd\\\"e\\%f' INTO TABLE t", "a'b\\c\nd\"e\\%f"},
        {"LOAD DATA LOCAL INFILE \"say \"\"hi\"\"\"", "say \"hi\""},
        {"LOAD DATA LOCAL INFILE ''", ""},
        {"LOAD DATA INFILE 'data.csv' INTO TABLE t", nullptr},
        {"LOAD XML LOCAL INFILE 'data.xml' INTO TABLE t", nullptr},
        {"LOAD DATA LOCAL INFILE data.csv", nullptr},
        {"LOAD DATA LOCAL INFILE 'data.csv", nullptr},
        {"LOAD DATA LOCAL INFILE 'a\\0b'", nullptr},
        {"LOAD DATA LOCAL INFILE 'a\\", nullptr},
        {"LOADDATA LOCAL INFILE 'x'", nullptr},
        {"LOAD DATA LOCALINFILE 'x'", nullptr},
        {"LOAD DATA LOCAL INFILES 'x'", nullptr},
        {"LOAD DATA LOCAL /* unterminated INFILE 'x'", nullptr},
        {"SELECT 'LOAD DATA LOCAL INFILE ''x'''", nullptr},
        {"", nullptr},
    };
    for (const name_case& c : cases) {
        // The starting text makes a true result without a written name fail the comparison below.
        char name[64] = "untouched";
        bool found = local_infile_name(c.statement.c_str(), name, sizeof name);
        EXPECT_EQ(found, c.name != nullptr) << c.statement;
        if (found && c.name != nullptr) {
            EXPECT_STREQ(name, c.name) << c.statement;
        }
    }
}

TEST(LocalInfileName, ANameThatDoesNotFitIsNoName) {
    // Eight bytes hold seven characters and the terminator. The eighth character makes the call
    // fail rather than shorten the name, since a shortened name could match a different file.
    char name[8];
    EXPECT_TRUE(local_infile_name("LOAD DATA LOCAL INFILE '1234567'", name, sizeof name));
    EXPECT_STREQ(name, "1234567");
    EXPECT_FALSE(local_infile_name("LOAD DATA LOCAL INFILE '12345678'", name, sizeof name));
}

TEST(LocalInfileMaySend, OnlyWhenTurnedOnAndOnlyTheNamedFile) {
    const char* statement = "LOAD DATA LOCAL INFILE '/tmp/data.csv' INTO TABLE t";
    struct send_case {
        bool turned_on;
        const char* statement;
        const char* requested;
        bool sent;
    };
    // The request has to equal the whole name in the statement: a longer name, a leading part of
    // it and its last component alone are each turned down. So is any request when the statement
    // names no file or is null, and turning the feature off outweighs a matching name.
    const send_case cases[] = {
        {true, statement, "/tmp/data.csv", true},   {false, statement, "/tmp/data.csv", false},
        {true, statement, "/etc/passwd", false},    {true, statement, "/tmp/data.csv.bak", false},
        {true, statement, "/tmp/data", false},      {true, statement, "data.csv", false},
        {true, "SELECT 1", "/tmp/data.csv", false}, {true, nullptr, "/tmp/data.csv", false},
    };
    for (const send_case& c : cases)
        EXPECT_EQ(local_infile_may_send(c.turned_on, c.statement, c.requested), c.sent)
            << c.turned_on << " " << (c.statement ? c.statement : "(none)") << " " << c.requested;
}

} // namespace
