// Statement outcomes and the result display, compared byte for byte.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// Runs sqlcon sessions against a small table and compares everything they print, from column
// descriptions and padding to error texts, with literal or computed expectations. Each test passes
// its commands to run(), which logs in, lets the input end and returns the output after
// close_child has checked standard error. Tables are prepared on `direct`, a different connection
// from the client's, so session settings such as the character set have to be made on both sides.
// The table-driven tests play all their cases in one session, where each case builds on the state
// left by those before it.
class ClientResults : public DatabaseTest {
  protected:
    // 'alice' is longer than its column name and NULL has no length of its own, so the two rows
    // cover both a widened column and a cell that does not count towards the width.
    void SetUp() override {
        DatabaseTest::SetUp();
        test_sql(direct, "CREATE TABLE " + db + ".t (id INT PRIMARY KEY, name VARCHAR(20))");
        test_sql(direct, "INSERT INTO " + db + ".t VALUES (1, 'alice'), (2, NULL)");
    }
    // Runs one session with the login answers and `commands`, ended by the end
    // of input; the output must be clean and the exit status 0.
    std::string run(const std::string& commands) {
        // The child is closed before its output is returned; close_child ends the descriptors and
        // leaves the collected text in place.
        sqlcon_child child;
        EXPECT_EQ(run_sqlcon(child, login_answers() + commands), 0);
        close_child(child);
        return child.output;
    }
};

// maxsize is the longest value in bytes: 1 for the ids and 5 for "alice". The NULL adds nothing,
// though it is shown as the six bytes "(null)".
const std::string id_name_descriptions_stored =
    "FieldCount: 2\n"
    "   #0. id (t) - default=(null)  size=11.0  maxsize=1  flags=53251\n"
    "   #1. name (t) - default=(null)  size=80.0  maxsize=5  flags=0\n";

// maxsize is 0 in two situations: the result has no rows, or it is streamed and the lengths are
// not known when the header is printed.
const std::string id_name_descriptions_no_lengths =
    "FieldCount: 2\n"
    "   #0. id (t) - default=(null)  size=11.0  maxsize=0  flags=53251\n"
    "   #1. name (t) - default=(null)  size=80.0  maxsize=0  flags=0\n";

TEST_F(ClientResults, DisplayOfTwoColumnsWithNull) {
    std::string output = run("select id, name from " + db + ".t order by id\n");
    // The id column is two wide because of its name, so "1" gets one space of padding and the
    // separator. "(null)" is one byte wider than the name column and pushes only its own line out.
    EXPECT_EQ(output, banner + "\n>" + id_name_descriptions_stored +
                          "\n"
                          "id name  \n"
                          "== ===== \n"
                          "1  alice \n"
                          "2  (null) \n"
                          "Loaded Rows: 2\n"
                          "\n>");
}

TEST_F(ClientResults, ResultWithoutRowsShowsHeaderAndZeroCount) {
    // No row has an id above 2, so the widths fall back to the column names.
    std::string output = run("select id, name from " + db + ".t where id > 2\n");
    EXPECT_EQ(output, banner + "\n>" + id_name_descriptions_no_lengths +
                          "\n"
                          "id name \n"
                          "== ==== \n"
                          "Loaded Rows: 0\n"
                          "\n>");
}

TEST_F(ClientResults, StreamingTakesWidthsFromNames) {
    // Three digits do not fit the two-wide id column. The value is shown whole with just its
    // separator, and the rest of that line moves right by one, while "bo" is still padded to the
    // four bytes of "name".
    test_sql(direct, "INSERT INTO " + db + ".t VALUES (300, 'bo')");
    std::string output = run("_select id, name from " + db + ".t order by id\n");
    EXPECT_EQ(output, banner + "\n>" + id_name_descriptions_no_lengths +
                          "\n"
                          "id name \n"
                          "== ==== \n"
                          "1  alice \n"
                          "2  (null) \n"
                          "300 bo   \n"
                          "Loaded Rows: 3\n"
                          "\n>");
}

TEST_F(ClientResults, LongColumnNameSetsTheWidth) {
    std::string output = run("select id as a_long_name from " + db + ".t where id = 1\n");
    // The name has 11 bytes and the value one, so the value is followed by ten spaces of padding
    // and the separator.
    EXPECT_EQ(output, banner + "\n>FieldCount: 1\n"
                               "   #0. a_long_name (t) - default=(null)  size=11.0  maxsize=1  "
                               "flags=53251\n"
                               "\n"
                               "a_long_name \n"
                               "=========== \n"
                               "1           \n"
                               "Loaded Rows: 1\n"
                               "\n>");
}

// The outcomes are told apart by what the server returns: an information line replaces the "Ok"
// lines, and a count or insert id that is zero is left out.
TEST_F(ClientResults, OutcomesWithoutResultSet) {
    struct outcome_case {
        std::string command;
        std::string expected;
    };
    // The order matters, as later cases use the table and rows of earlier ones. The counter starts
    // at 5000000000, which does not fit in 32 bits, so a shortened insert id would show. The
    // update turns 1, 2, 3 into 11, 12, 13; the first delete of 11 therefore removes one row and
    // its repetition none, which leaves a bare "Ok".
    const std::vector<outcome_case> cases = {
        {"create table " + db +
             ".o (id bigint auto_increment primary key, v int) auto_increment=5000000000",
         "Ok\n"},
        {"insert into " + db + ".o (v) values (1)",
         "Ok\nAffected Rows: 1\nInsert ID: 5000000000\n"},
        {"insert into " + db + ".o (v) values (2), (3)",
         "Records: 2  Duplicates: 0  Warnings: 0\n"},
        {"update " + db + ".o set v = v + 10", "Rows matched: 3  Changed: 3  Warnings: 0\n"},
        {"update " + db + ".o set v = v where v > 100",
         "Rows matched: 0  Changed: 0  Warnings: 0\n"},
        {"delete from " + db + ".o where v = 11", "Ok\nAffected Rows: 1\n"},
        {"delete from " + db + ".o where v = 11", "Ok\n"},
        {"do 1", "Ok\n"},
        {"select * from " + db + ".nosuch",
         "Error #1146\nTable '" + db + ".nosuch' doesn't exist\n"},
        {"selec 1", "Error #1064\nYou have an error in your SQL syntax; check the manual that "
                    "corresponds to your MariaDB server version for the right syntax to use near "
                    "'selec 1' at line 1\n"},
        {"", "Error #1065\nQuery was empty\n"},
    };
    // Commands and expected answers grow in step, so one session covers the whole table and a
    // surplus or missing answer shifts everything after it.
    std::string commands, expected = banner;
    for (const outcome_case& c : cases) {
        commands += c.command + "\n";
        expected += "\n>" + c.expected;
    }
    EXPECT_EQ(run(commands), expected + "\n>");
    // Three rows were inserted and one deleted.
    EXPECT_EQ(test_sql_value(direct, "SELECT COUNT(*) FROM " + db + ".o"), "2");
}

// ---- Conversion of server text ----

TEST_F(ClientResults, ConversionAppliesToCellsErrorsAndInfoOnly) {
    // Names in KOI8-R: table "таб", column alias "Мир"; the cell holds "Мир" too.
    const std::string table = db + ".`\xD4\xC1\xC2`";
    // Tells the server that the raw bytes in the following names are KOI8-R.
    test_sql(direct, "SET NAMES koi8r");
    test_sql(direct, "CREATE TABLE " + table + " (w VARBINARY(10))");
    test_sql(direct, "INSERT INTO " + table + " VALUES (x'EDC9D2')");
    test_sql(direct, "SET lc_messages = 'ru_RU'");
    const std::string missing = "select * from " + db + ".nosuch";
    // The expected error is fetched from the server with the very statement the client will send,
    // so the test does not depend on the wording of the translation.
    const std::string error_text = error_report_for(direct, missing);
    test_sql(direct, "CREATE TABLE " + db + ".scratch (w VARBINARY(10))");
    test_sql(direct, "INSERT INTO " + db + ".scratch VALUES ('a'), ('b')");
    // Belongs to the latest statement on the connection, so it is read directly after the insert.
    // The client later inserts the same two values; without a key there are no duplicates and the
    // line comes out the same.
    const std::string info_text = mysql_info(direct);
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and never
    // pass the comparison.
    auto has_high_byte = [](const std::string& text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) return true;
        return false;
    };
    // With plain ASCII messages a conversion would change nothing, and the comparisons below would
    // pass without proving anything.
    ASSERT_TRUE(has_high_byte(error_text)) << "the server has no Russian messages";
    ASSERT_TRUE(has_high_byte(info_text)) << "the server has no Russian messages";

    const std::string select = "select w as `\xED\xC9\xD2` from " + table + "\n";
    // The client has its own connection and must choose character set and message language itself.
    // The same select runs with the conversion on and off, with the error and the insert in
    // between while it is on.
    std::string output = run("set names koi8r\n"
                             "set lc_messages = 'ru_RU'\n"
                             "convert koi8r_cp866\n" +
                             select + missing + "\ninsert into " + db +
                             ".scratch values ('a'), ('b')\n"
                             "convert \n" +
                             select);
    // Shared by both selects, because the column and table names keep their KOI8-R bytes even
    // while conversion is on.
    const std::string display_head = "FieldCount: 1\n"
                                     "   #0. \xED\xC9\xD2 (\xD4\xC1\xC2) - default=(null)  "
                                     "size=10.0  maxsize=3  flags=128\n"
                                     "\n"
                                     "\xED\xC9\xD2 \n"
                                     "=== \n";
    // Only the cell differs between the two displays: 8C A8 E0 converted, ED C9 D2 as stored. It
    // is three bytes either way, so the widths agree.
    EXPECT_EQ(output, banner + "\n>Ok\n\n>Ok\n\n>conversions enabled\n\n>" + display_head +
                          "\x8C\xA8\xE0 \nLoaded Rows: 1\n\n>" +
                          koi8r_to_cp866_reference(error_text) + "\n>" +
                          koi8r_to_cp866_reference(info_text) + "\n\n>conversions disabled\n\n>" +
                          display_head + "\xED\xC9\xD2 \nLoaded Rows: 1\n\n>");
}

// The effect of each convert command, seen on a probe cell holding the byte
// 0xED: KOI8-R "М" shows as 0x8C, Windows-1251 "н" as 0xAD, unconverted as 0xED.
TEST_F(ClientResults, ConvertCommandTable) {
    enum probe_shows { plain, koi8r, cp1251 };
    struct convert_case {
        std::string command;
        std::string message; // empty: the command goes to the server
        // What the probe shows after the command, which also reveals whether a refused command
        // left the earlier setting alone.
        probe_shows after;
    };
    // The setting carries over from row to row. A name that is not found keeps the current
    // conversion, as after "convert koi8r", while white space alone switches it off, also when it
    // is off already. Without white space after "convert" the line is no client command and goes
    // to the server.
    const std::vector<convert_case> cases = {
        {"convert", "", plain},
        {"convertkoi8r_cp866", "", plain},
        {"convert\xFFkoi8r_cp866", "", plain}, // a byte of 128 or more is no white space
        {"convert koi8r_cp866", "conversions enabled\n", koi8r},
        {"convert KOI8R_CP866", "character sets not found\n", koi8r},
        {"convert koi8r", "character sets not found\n", koi8r},
        {"convert cp866_koi8r", "character sets not found\n", koi8r},
        {"convert koi8r_cp866 cp1251_cp866", "character sets not found\n", koi8r},
        {"convert koi8r_cp866", "conversions enabled\n", koi8r},
        {"convert   cp1251_cp866   ", "conversions enabled\n", cp1251},
        {"convert\tkoi8r_cp866", "conversions enabled\n", koi8r},
        {"convert\v\fcp1251_cp866\t ", "conversions enabled\n", cp1251},
        {"convert ", "conversions disabled\n", plain},
        {"convert ", "conversions disabled\n", plain},
        {"convert\tkoi8r_cp866", "conversions enabled\n", koi8r},
        {"convert \t\v\f ", "conversions disabled\n", plain},
        {"convert koi8r_cp866x", "character sets not found\n", plain},
    };
    // Just the cell byte varies; header, width and maxsize are the same for all three settings.
    auto probe = [](probe_shows shows) {
        const char* cell = shows == plain ? "\xED" : shows == koi8r ? "\x8C" : "\xAD";
        return std::string("FieldCount: 1\n"
                           "   #0. w () - default=(null)  size=1.0  maxsize=1  flags=161\n"
                           "\n"
                           "w \n"
                           "= \n") +
               cell + " \nLoaded Rows: 1\n";
    };
    std::string commands, expected = banner;
    for (const convert_case& c : cases) {
        // A probe follows each command, so the effect is seen before the next case can change it.
        commands += c.command + "\nselect x'ED' as w\n";
        // For lines that go to the server, the expected answer is the server's own error for the
        // same text.
        std::string answer = c.message.empty() ? error_report_for(c.command) : c.message;
        expected += "\n>" + answer + "\n>" + probe(c.after);
    }
    EXPECT_EQ(run(commands), expected + "\n>");
}

} // namespace
