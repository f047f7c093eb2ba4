// The login at a real terminal: questions a server asks through the dialog
// method (over TLS whose certificate was verified) are server text, shown
// with their control bytes made visible, and answered at the terminal.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "harness.h"
#include "tmux_pane.h"

namespace {

// The pane, the fake and its certificate go however the test ends.
class TerminalLogin : public testing::Test {
  protected:
    void TearDown() override {
        if (!pane.socket.empty()) stop_pane(pane);
        stop_fake_server(server);
        if (!tls.empty()) remove_tree(tls);
        if (!options.empty()) remove_tree(options);
    }

    std::string tls;
    std::string options;
    fake_server server;
    tmux_pane pane;
};

TEST_F(TerminalLogin, DialogQuestionsShowTheirControlBytesAndAreAnsweredThere) {
    tls = fake_tls_folder();
    options = option_file_folder("[client]\nssl-ca=" + tls + "/cert.pem\nssl-verify-server-cert\n");
    server = start_fake_server({"switch", "--method", "dialog", "--tls", tls});
    pane = start_pane({"MYSQL_HOME=" + options});
    type_text(pane, sqlcon_binary());
    press(pane, {"Enter"});
    const std::pair<const char*, std::string> answers[] = {
        {"Connect to:", test_host()},
        {"Server port:", std::to_string(server.port)},
        {"User:", "root"}};
    for (const auto& [prompt, answer] : answers) {
        ASSERT_TRUE(wait_for_screen(pane, prompt)) << screen(pane);
        type_text(pane, answer);
        press(pane, {"Enter"});
    }
    ASSERT_TRUE(wait_for_screen(pane, "Password:"));
    press(pane, {"Enter"});
    // Retitling and clearing the screen would hide this very line.
    ASSERT_TRUE(wait_for_screen(pane, "\\x1B]0;title\\x07\\x1B[2JFirst question:")) << screen(pane);
    type_text(pane, "first answer");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Second question:")) << screen(pane);
    type_text(pane, "second answer");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "for enabling conversion of data")) << screen(pane);
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_TRUE(wait_for_shell(pane));
    EXPECT_TRUE(record_becomes(
        server, "tls\nlogin root\nanswer first answer\\x00\nanswer second answer\\x00\n"));
}

} // namespace
