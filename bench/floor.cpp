// The fetch floor: what any client pays to get a result's rows, with nothing
// printed. Connects, runs one statement, fetches every row (streamed or stored)
// and reads every cell's length and first byte, so that nothing can be skipped.
//
//   bench_floor use|store PORT STATEMENT EXPECTED_ROWS
//
// Exits 0 when exactly EXPECTED_ROWS rows arrived, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mysql.h>

int main(int argc, char** argv) {
    if (argc != 5 || (strcmp(argv[1], "use") != 0 && strcmp(argv[1], "store") != 0)) {
        fprintf(stderr, "usage: bench_floor use|store PORT STATEMENT EXPECTED_ROWS\n");
        return 2;
    }
    const bool streaming = strcmp(argv[1], "use") == 0;
    const unsigned int port = static_cast<unsigned int>(atoi(argv[2]));
    const unsigned long long expected = strtoull(argv[4], nullptr, 10);

    MYSQL connection;
    mysql_init(&connection);
    if (mysql_real_connect(&connection, "127.0.0.1", "root", "", nullptr, port, nullptr, 0) ==
            nullptr ||
        mysql_query(&connection, argv[3]) != 0) {
        fprintf(stderr, "bench_floor: %s\n", mysql_error(&connection));
        return 1;
    }
    MYSQL_RES* result = streaming ? mysql_use_result(&connection) : mysql_store_result(&connection);
    if (result == nullptr) {
        fprintf(stderr, "bench_floor: no result: %s\n", mysql_error(&connection));
        return 1;
    }
    unsigned long long rows = 0;
    unsigned long long touched = 0; // keeps the reads below from being optimised away
    const unsigned int fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int i = 0; i < fields; ++i)
            if (row[i] != nullptr) touched += lengths[i] + static_cast<unsigned char>(row[i][0]);
        ++rows;
    }
    const bool failed = mysql_errno(&connection) != 0;
    mysql_free_result(result);
    mysql_close(&connection);
    if (failed || rows != expected) {
        fprintf(stderr, "bench_floor: %llu rows (expected %llu)%s\n", rows, expected,
                failed ? ", fetch failed" : "");
        return 1;
    }
    // Never true, but the compiler cannot know that.
    if (touched == 1) fputc('\n', stderr);
    return 0;
}
