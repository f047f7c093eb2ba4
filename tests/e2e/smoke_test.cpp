/*
 * Feeds the client a login, one select and quit, then checks its exit status and its entire
 * output.
 */
#include <gtest/gtest.h>

#include "harness.h"

TEST(Smoke, ConnectsAndQuits) {
    MYSQL* direct = test_connect();
    // Copied out before mysql_close frees the handle, since the expected banner is built from it
    // later.
    unsigned long caps = direct->server_capabilities;
    mysql_close(direct);
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + "select 1\nquit\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child.output, expected_banner(caps) +
                                "\n>FieldCount: 1\n"
                                "   #0. 1 () - default=(null)  size=1.0  maxsize=1  flags=32897\n"
                                "\n1 \n= \n1 \nLoaded Rows: 1\n\n>");
    close_child(child);
}
