// The line editor at a real terminal (tmux), checked against what the server
// was sent (its general log): every known key acts as that key in libedit's
// incremental search and in the vi keymaps and never arrives as text, the
// screen shows the line that will be sent after edits next to combining
// marks and wide characters, and a pasted CR LF is one line end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "interactive_session.h"
#include "tmux_pane.h"

namespace {

class LineEditing : public Interactive {
  protected:
    std::vector<std::string> server_options() const override { return general_log_options(); }

    // The last statement the server was sent.
    std::string last_sent() {
        const std::vector<log_entry> entries = read_general_log(general_log_path(*server), 0);
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (entry->command == "Query") return entry->argument;
        return "";
    }

    // Presses Enter and waits for the next prompt; the statement that was sent.
    std::string enter() {
        const int before = prompts();
        press(pane, {"Enter"});
        EXPECT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
        return last_sent();
    }

    // The screen's last line: the prompt and the line being edited.
    std::string edited_line() {
        std::string shown = screen(pane);
        while (!shown.empty() && shown.back() == '\n')
            shown.pop_back();
        const size_t start = shown.rfind('\n');
        return start == std::string::npos ? shown : shown.substr(start + 1);
    }

    // Waits until the screen's last line is `line`: a key's drawing takes
    // milliseconds, so a wrong line fails each check well within the time.
    bool shows_line(const std::string& line) {
        return wait_until([&] { return edited_line() == line; }, 20000);
    }
};

// ---- The incremental search (Ctrl+R) ----

struct search_case {
    const char* name;
    std::vector<std::string> keys; // pressed once the search found "select 7 as countme"
    const char* typed_after;
    const char* sent;
};

void PrintTo(const search_case& c, std::ostream* os) {
    *os << c.name;
}

// Each key ends the search and then acts on the line found, the cursor on
// its match ("countme"); none leaves its bytes in the search or the line.
TEST_F(LineEditing, KeysEndTheIncrementalSearchAndThenAct) {
    const search_case cases[] = {
        {"right", {"Right"}, "X", "select 7 as cXountme"},
        {"left", {"Left"}, "X", "select 7 asX countme"},
        {"home", {"Home"}, "X", "Xselect 7 as countme"},
        {"end", {"End"}, "X", "select 7 as countmeX"},
        {"delete", {"DC"}, "", "select 7 as ountme"},
        {"ctrl right", {"C-Right"}, "X", "select 7 as countmeX"},
        {"ctrl left", {"C-Left"}, "X", "select 7 Xas countme"},
        {"alt left", {"M-Left"}, "X", "select 7 Xas countme"},
        {"ctrl delete", {"C-DC"}, "x", "select 7 as x"},
        {"up", {"Up"}, "", "select 1 as first"},
        {"a key without an action", {"F5", "PPage"}, "me", "select 7 as countme"},
    };
    ASSERT_TRUE(start_client()) << screen(pane);
    for (const search_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        ASSERT_TRUE(run("select 1 as first")) << screen(pane);
        ASSERT_TRUE(run("select 7 as countme")) << screen(pane);
        press(pane, {"C-r"});
        type_text(pane, "count");
        ASSERT_TRUE(wait_for_screen(pane, "bck:count")) << screen(pane);
        press(pane, c.keys);
        if (*c.typed_after != '\0') type_text(pane, c.typed_after);
        EXPECT_EQ(enter(), c.sent);
    }
    // A paste ends it too, and goes in at the match.
    ASSERT_TRUE(run("select 7 as countme")) << screen(pane);
    press(pane, {"C-r"});
    type_text(pane, "count");
    ASSERT_TRUE(wait_for_screen(pane, "bck:count")) << screen(pane);
    paste_text(pane, "pasted_");
    EXPECT_EQ(enter(), "select 7 as pasted_countme");
    const std::string shown = screen(pane);
    for (const char* junk : {"[C", "[D", "[H", "[F", "[A", "[3~", "5C", "5D", "[1;"})
        EXPECT_EQ(shown.find(junk), std::string::npos) << junk << "\n" << shown;
}

// Ctrl+V takes the next character as it is; a key instead ends it and acts.
TEST_F(LineEditing, AKeyAfterCtrlVActsAndIsNoText) {
    ASSERT_TRUE(start_client()) << screen(pane);
    type_text(pane, "select 1 as a");
    press(pane, {"C-v", "Left"});
    type_text(pane, "X");
    EXPECT_EQ(enter(), "select 1 as Xa");
}

// ---- The vi keymaps ----

class LineEditingVi : public LineEditing {
  protected:
    void SetUp() override {
        LineEditing::SetUp();
        if (!set_up_went_well()) return;
        write_file(pane.home + "/.editrc", "bind -v\n");
    }

    int cursor_column() { return std::stoi(pane_value(pane, "cursor_x")); }
};

// A lone Esc enters command mode, however long the key after it takes; an
// Esc and a key at once are Esc and that key.
TEST_F(LineEditingVi, EscEntersCommandModeWhateverTheDelay) {
    ASSERT_TRUE(start_client()) << screen(pane);
    type_text(pane, "select 55");
    ASSERT_TRUE(shows_line(">select 55")) << screen(pane);
    const int typed_at = cursor_column();
    press(pane, {"Escape"});
    // Command mode puts the cursor on the last character: the Esc was taken alone.
    ASSERT_TRUE(wait_until([&] { return cursor_column() == typed_at - 1; })) << screen(pane);
    type_text(pane, "x");
    EXPECT_EQ(enter(), "select 5");

    type_text(pane, "select 55");
    press(pane, {"Escape", "x"});
    EXPECT_EQ(enter(), "select 5");

    type_text(pane, "select 55");
    press(pane, {"Escape"});
    type_text(pane, "0dw");
    EXPECT_EQ(enter(), "55");
}

struct vi_case {
    const char* name;
    const char* typed;
    std::vector<std::string> keys;
    const char* typed_after;
    const char* sent;
};

void PrintTo(const vi_case& c, std::ostream* os) {
    *os << c.name;
}

TEST_F(LineEditingVi, KeysActInInsertAndCommandMode) {
    const vi_case cases[] = {
        {"left in insert mode", "select 123", {"Left"}, "X", "select 12X3"},
        {"left in command mode", "select 123", {"Escape", "Left"}, "x", "select 13"},
        {"home then a command", "select 123", {"Escape", "Home"}, "x", "elect 123"},
        {"end in command mode", "select 123", {"Escape", "Home", "End"}, "aX", "select 123X"},
        {"delete in command mode", "select 123", {"Escape", "Home", "DC"}, "", "elect 123"},
        {"ctrl left in insert mode", "select 1 as ab", {"C-Left"}, "x", "select 1 as xab"},
        {"ctrl v then a key", "select 1 as a", {"C-v", "Left"}, "X", "select 1 as Xa"},
    };
    ASSERT_TRUE(start_client()) << screen(pane);
    for (const vi_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        type_text(pane, c.typed);
        press(pane, c.keys);
        if (*c.typed_after != '\0') type_text(pane, c.typed_after);
        EXPECT_EQ(enter(), c.sent);
    }
}

// vi's search prompt takes text: a key there leaves nothing in it.
TEST_F(LineEditingVi, KeysLeaveNoTextInTheSearchPrompt) {
    ASSERT_TRUE(start_client()) << screen(pane);
    ASSERT_TRUE(run("select 3 as three")) << screen(pane);
    press(pane, {"Escape"});
    type_text(pane, "/thr");
    press(pane, {"Right", "Left", "Home", "F5"});
    ASSERT_TRUE(shows_line("/thr")) << screen(pane);
    press(pane, {"Enter"});
    ASSERT_TRUE(shows_line(">select 3 as three")) << screen(pane);
    EXPECT_EQ(enter(), "select 3 as three");
}

// ---- What the screen shows ----

// After each edit next to a combining mark or a wide character the screen's
// line is the line that will be sent, however it wraps.
TEST_F(LineEditing, TheScreenShowsTheLineAfterEditsNextToCombiningMarks) {
    const std::string e_acute = "e\xcc\x81"; // e and U+0301
    ASSERT_TRUE(start_client()) << screen(pane);
    type_text(pane, "select 'caf" + e_acute + " au lait' as s");
    ASSERT_TRUE(shows_line(">select 'caf" + e_acute + " au lait' as s")) << screen(pane);
    press(pane, {"Home"});
    for (int i = 0; i < 9; ++i)
        press(pane, {"Right"});
    type_text(pane, "Q");
    EXPECT_TRUE(shows_line(">select 'cQaf" + e_acute + " au lait' as s")) << edited_line();
    press(pane, {"BSpace"});
    EXPECT_TRUE(shows_line(">select 'caf" + e_acute + " au lait' as s")) << edited_line();
    // Just before the mark: the character typed takes it.
    press(pane, {"Right", "Right", "Right"});
    type_text(pane, "o");
    EXPECT_TRUE(shows_line(">select 'cafeo\xcc\x81 au lait' as s")) << edited_line();
    press(pane, {"BSpace", "Right"});
    type_text(pane, "漢");
    EXPECT_TRUE(shows_line(">select 'caf" + e_acute + "漢 au lait' as s")) << edited_line();
    press(pane, {"DC"});
    EXPECT_TRUE(shows_line(">select 'caf" + e_acute + "漢au lait' as s")) << edited_line();
    type_text(pane, "x");
    EXPECT_TRUE(shows_line(">select 'caf" + e_acute + "漢xau lait' as s")) << edited_line();
    EXPECT_EQ(enter(), "select 'caf" + e_acute + "漢xau lait' as s");

    // Wrapped at 20 columns, with a wide character at a row's edge.
    resize_pane(pane, 20);
    type_text(pane, "select 'abcdefghij漢字" + e_acute + "' as w");
    press(pane, {"Home", "Right", "Right"});
    type_text(pane, "Z");
    const std::string sent = "seZlect 'abcdefghij漢字" + e_acute + "' as w";
    EXPECT_TRUE(wait_for_screen(pane, ">" + sent)) << screen(pane);
    EXPECT_EQ(enter(), sent);
}

// ---- Paste ----

// CR LF in a paste (a Windows clipboard, from a terminal that sends it as it
// is) is one line end, CR and LF alone are one each.
TEST_F(LineEditing, APastedCrLfIsOneLineEnd) {
    ASSERT_TRUE(start_client()) << screen(pane);
    type_bytes(pane, "\x1b[200~select hex('a\r\nb\r\rc\nd') as h\x1b[201~");
    EXPECT_EQ(enter(), "select hex('a\nb\n\nc\nd') as h");
    EXPECT_NE(screen(pane).find("\n610A620A0A630A64\n"), std::string::npos) << screen(pane);
}

} // namespace
