// The convert command and what it changes: cells, error reports and
// information messages are shown through the selected table; names and the
// server's bytes are not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

class Conversion : public DatabaseTest {
  protected:
    // Runs one session with the login answers and `commands`, ended by the end
    // of input; the output must be clean and the exit status 0.
    std::string run(const std::string& commands) {
        sqlcon_child child;
        EXPECT_EQ(run_sqlcon(child, login_answers() + commands), 0);
        close_child(child);
        return child.output;
    }
};

TEST_F(Conversion, ConversionAppliesToCellsErrorsAndInfoOnly) {
    // Names in KOI8-R: table "таб", column alias "Мир"; the cell holds "Мир" too.
    const std::string table = db + ".`\xD4\xC1\xC2`";
    test_sql(direct, "SET NAMES koi8r");
    test_sql(direct, "CREATE TABLE " + table + " (w VARBINARY(10))");
    test_sql(direct, "INSERT INTO " + table + " VALUES (x'EDC9D2')");
    test_sql(direct, "SET lc_messages = 'ru_RU'");
    const std::string missing = "select * from " + db + ".nosuch";
    const std::string error_text = error_report_for(direct, missing);
    test_sql(direct, "CREATE TABLE " + db + ".scratch (w VARBINARY(10))");
    test_sql(direct, "INSERT INTO " + db + ".scratch VALUES ('a'), ('b')");
    const std::string info_text = mysql_info(direct);
    auto has_high_byte = [](const std::string& text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) return true;
        return false;
    };
    if (!has_high_byte(error_text) || !has_high_byte(info_text))
        GTEST_SKIP() << "the test server has no Russian messages (lc_messages = 'ru_RU' gave: "
                     << error_text << ")";

    const std::string select = "select w as `\xED\xC9\xD2` from " + table;
    // The names stay as the server sent them: only cells are converted.
    const std::string display_head =
        expected_descriptions(direct, select, false) + "\xED\xC9\xD2 \n=== \n";
    std::string output = run("set names koi8r\n"
                             "set lc_messages = 'ru_RU'\n"
                             "convert koi8r_cp866\n" +
                             select + "\n" + missing + "\ninsert into " + db +
                             ".scratch values ('a'), ('b')\n"
                             "convert \n" +
                             select + "\n");
    EXPECT_EQ(output, banner + "\n>Ok\n\n>Ok\n\n>conversions enabled\n\n>" + display_head +
                          "\x8C\xA8\xE0 \nLoaded Rows: 1\n\n>" +
                          koi8r_to_cp866_reference(error_text) + "\n>" +
                          koi8r_to_cp866_reference(info_text) + "\n\n>conversions disabled\n\n>" +
                          display_head + "\xED\xC9\xD2 \nLoaded Rows: 1\n\n>");
}

// The effect of each convert command, seen on a probe cell holding the byte
// 0xED: KOI8-R "М" shows as 0x8C, Windows-1251 "н" as 0xAD, unconverted as 0xED.
TEST_F(Conversion, ConvertCommandTable) {
    enum probe_shows { plain, koi8r, cp1251 };
    struct convert_case {
        std::string command;
        std::string message; // empty: the command goes to the server
        probe_shows after;
    };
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
    const std::string probe_head = expected_descriptions(direct, "select x'ED' as w", false);
    auto probe = [&](probe_shows shows) {
        const char* cell = shows == plain ? "\xED" : shows == koi8r ? "\x8C" : "\xAD";
        return probe_head + "w \n= \n" + cell + " \nLoaded Rows: 1\n";
    };
    std::string commands, expected = banner;
    for (const convert_case& c : cases) {
        commands += c.command + "\nselect x'ED' as w\n";
        std::string answer = c.message.empty() ? error_report_for(c.command) : c.message;
        expected += "\n>" + answer + "\n>" + probe(c.after);
    }
    EXPECT_EQ(run(commands), expected + "\n>");
}

} // namespace
