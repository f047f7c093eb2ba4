// Results at sizes far past the client's fixed buffers: a 16 MiB cell, 4,096
// columns, and ten million streamed rows, which must run in constant memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

class LargeResults : public OwnServerTest {
  protected:
    std::vector<std::string> server_options() const override {
        return {"--max-allowed-packet=64M"};
    }
    void SetUp() override {
        OwnServerTest::SetUp();
        if (!set_up_went_well()) return;
        MYSQL* direct = connect_own(*server);
        test_sql(direct, "create database if not exists sizes");
        capabilities = direct->server_capabilities;
        mysql_close(direct);
    }

    // Runs the client on `commands`, then "quit"; its output from the first prompt on.
    std::string run(const std::string& commands) {
        sqlcon_child child = spawn_sqlcon();
        send_input(child, login_answers(server->port) + commands + "quit\n");
        close_input(child);
        EXPECT_TRUE(read_to_end(child, 120000));
        EXPECT_EQ(wait_exit(child), 0);
        EXPECT_EQ(child.errors, "");
        std::string banner = expected_banner(capabilities);
        EXPECT_EQ(child.output.substr(0, banner.size()), banner);
        std::string rest = child.output.substr(banner.size());
        close_child(child);
        return rest;
    }

    unsigned long capabilities = 0;
};

TEST_F(LargeResults, SixteenMebibyteCellIsShownInFullPlainAndConverted) {
    // Every byte but zero, in an order of no period, so that a piece lost,
    // repeated or shifted at any boundary shows.
    const size_t size = 16u << 20;
    std::string value(size, '\0');
    std::mt19937 random(1623);
    for (char& c : value)
        c = static_cast<char>(1 + random() % 255);

    MYSQL* direct = connect_own(*server);
    test_sql(direct, "create table sizes.big (v longblob)");
    test_sql(direct, "insert into sizes.big values ('')");
    const size_t piece = 1u << 20;
    for (size_t at = 0; at < size; at += piece)
        test_sql(direct, "update sizes.big set v = concat(v, x'" +
                             hex(std::string_view(value).substr(at, piece)) + "')");
    const std::string query = "select v from sizes.big";
    std::string descriptions = expected_descriptions(direct, query, false);
    mysql_close(direct);

    // What the conversion makes of each byte, as the client shows it for a short value.
    std::string all_bytes;
    for (int b = 1; b < 256; ++b)
        all_bytes += static_cast<char>(b);
    std::string table_run = run("convert koi8r_cp866\nselect x'" + hex(all_bytes) + "' m\n");
    const std::string table_tail = " \nLoaded Rows: 1\n\n>";
    ASSERT_GT(table_run.size(), table_tail.size() + 255);
    std::string converted_bytes = table_run.substr(table_run.size() - table_tail.size() - 255, 255);
    std::string converted = value;
    for (char& c : converted)
        c = converted_bytes[static_cast<unsigned char>(c) - 1];
    ASSERT_NE(converted, value);

    std::string listing_head =
        descriptions + padded_cell("v", size) + "\n" + std::string(size, '=') + " \n";
    std::string expected = "\n>" + listing_head + value + " \nLoaded Rows: 1\n" +
                           "\n>conversions enabled\n" + "\n>" + listing_head + converted +
                           " \nLoaded Rows: 1\n\n>";
    EXPECT_TRUE(same_text(run(query + "\nconvert koi8r_cp866\n" + query + "\n"), expected));
}

TEST_F(LargeResults, FourThousandNinetySixColumnsStoredAndStreamed) {
    const int columns = 4096, rows = 3;
    // Cells of 0 to 11 bytes, some NULL, so that widths come from names in some
    // columns and from values in others.
    auto text_of = [](int column, int row) -> std::string {
        if ((column + row) % 13 == 0) return "";
        return std::string(static_cast<size_t>((column * 7 + row * 3) % 12),
                           static_cast<char>('a' + (column + row) % 26));
    };
    auto is_null = [](int column, int row) { return (column + row) % 13 == 0; };

    std::string view = "create view sizes.wide as ";
    for (int r = 0; r < rows; ++r) {
        view += r == 0 ? "select " : " union all select ";
        for (int c = 0; c < columns; ++c) {
            if (c > 0) view += ",";
            view += is_null(c, r) ? std::string("null") : "'" + text_of(c, r) + "'";
            view += " c" + std::to_string(c);
        }
    }
    MYSQL* direct = connect_own(*server);
    test_sql(direct, view);
    const std::string query = "select * from sizes.wide";
    std::string stored_descriptions = expected_descriptions(direct, query, false);
    std::string streamed_descriptions = expected_descriptions(direct, query, true);
    mysql_close(direct);

    auto listing = [&](bool streaming) {
        std::vector<size_t> widths;
        for (int c = 0; c < columns; ++c) {
            size_t width = ("c" + std::to_string(c)).size();
            for (int r = 0; r < rows && !streaming; ++r)
                if (!is_null(c, r) && text_of(c, r).size() > width) width = text_of(c, r).size();
            widths.push_back(width);
        }
        std::string out = streaming ? streamed_descriptions : stored_descriptions;
        for (int c = 0; c < columns; ++c)
            out += padded_cell("c" + std::to_string(c), widths[static_cast<size_t>(c)]);
        out += "\n";
        for (int c = 0; c < columns; ++c)
            out += std::string(widths[static_cast<size_t>(c)], '=') + " ";
        out += "\n";
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                out += padded_cell(is_null(c, r) ? "(null)" : text_of(c, r),
                                   widths[static_cast<size_t>(c)]);
            out += "\n";
        }
        return out + "Loaded Rows: " + std::to_string(rows) + "\n";
    };
    ASSERT_NE(stored_descriptions.find("FieldCount: 4096\n"), std::string::npos);
    EXPECT_TRUE(same_text(run(query + "\n_" + query + "\n"),
                          "\n>" + listing(false) + "\n>" + listing(true) + "\n>"));
}

// Peak resident memory of a live process, as the kernel counts it for its own
// image. Unlike wait4's figure it leaves out what the child inherited from the
// test process through fork.
long peak_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct stream_run {
    long long rows = 0;  // row lines seen, each checked against its number
    long peak_kib = -1;  // VmHWM while the client waits after the listing
    long wait4_kib = -1; // ru_maxrss from wait4
};

// Streams `count` rows to a pipe that is read and checked as it comes, never kept.
stream_run stream_rows(const own_server& server, long long count) {
    stream_run run;
    sqlcon_child child = spawn_sqlcon();
    send_input(child, login_answers(server.port) + "_select seq from mysql.seq_1_to_" +
                          std::to_string(count) + "\n");
    const std::string head = "seq \n=== \n";
    const std::string end = "Loaded Rows: " + std::to_string(count) + "\n\n>";
    std::string line; // the line being assembled
    bool in_rows = false, ended = false, in_order = true;
    std::string before_rows;
    bool done = read_into(child, [&](std::string_view chunk) {
        for (char c : chunk) {
            if (!in_rows) {
                before_rows += c;
                if (before_rows.size() >= head.size() &&
                    before_rows.compare(before_rows.size() - head.size(), head.size(), head) == 0)
                    in_rows = true;
                continue;
            }
            if (c != '\n' || line.rfind("Loaded Rows: ", 0) == 0) {
                line += c;
                if (line == end) ended = true;
                continue;
            }
            std::string value = std::to_string(run.rows + 1);
            if (line != value + std::string(value.size() < 3 ? 4 - value.size() : 1, ' '))
                in_order = false;
            ++run.rows;
            line.clear();
        }
        return ended;
    });
    EXPECT_TRUE(done) << "the listing of " << count << " rows did not end";
    EXPECT_TRUE(in_order) << "a row of the " << count << " was not as expected";
    run.peak_kib = peak_rss_kib(child.pid);
    send_input(child, "quit\n");
    EXPECT_TRUE(read_to_end(child));
    rusage usage;
    EXPECT_EQ(wait_exit_with_usage(child, &usage), 0);
    run.wait4_kib = usage.ru_maxrss;
    EXPECT_EQ(child.errors, "");
    close_child(child);
    return run;
}

// Under the sanitizer, its shadow memory and its own pools come on top.
constexpr long peak_bound_kib = sanitized_build ? 64 * 1024 : 16 * 1024;

TEST_F(LargeResults, TenMillionStreamedRowsRunInConstantMemory) {
    stream_run small = stream_rows(*server, 100000);
    stream_run large = stream_rows(*server, 10000000);
    RecordProperty("peak_kib_100000_rows", std::to_string(small.peak_kib));
    RecordProperty("peak_kib_10000000_rows", std::to_string(large.peak_kib));
    RecordProperty("wait4_maxrss_kib_100000_rows", std::to_string(small.wait4_kib));
    RecordProperty("wait4_maxrss_kib_10000000_rows", std::to_string(large.wait4_kib));
    EXPECT_EQ(small.rows, 100000);
    EXPECT_EQ(large.rows, 10000000);
    ASSERT_GT(small.peak_kib, 0);
    EXPECT_LT(large.peak_kib, peak_bound_kib);
    EXPECT_LE(large.peak_kib, small.peak_kib + 2048)
        << "peak memory grew from " << small.peak_kib << " KiB for 100,000 rows to "
        << large.peak_kib << " KiB for 10,000,000";
    // wait4's figure also counts the test process's pages that the child held
    // until it ran sqlcon (tens of MiB after the big-cell test), the same in
    // both runs: only the growth says something there.
    EXPECT_LE(large.wait4_kib, small.wait4_kib + 2048);
}

} // namespace
