// The fetch floor: what any client pays to get a result's rows, with nothing
// printed. Connects, runs one statement, fetches every row (streamed or stored)
// and reads every cell's length and first byte, so that nothing can be skipped.
//
//   bench_floor use|store PORT STATEMENT EXPECTED_ROWS [REPEATS [OUTPUT_BYTES]]
//
// Runs the statement REPEATS times (default 1) on one connection, as a client
// that runs several statements in one process. With OUTPUT_BYTES, it also
// writes to standard output what a client that prints the result must get
// through it, formatting nothing: OUTPUT_BYTES bytes a statement, in lines of
// the rows' average length, in blocks of 64 KiB as the rows arrive. That is
// the floor for output into a pipe or a terminal, where the kernel's cost of
// taking the bytes is the printer's. Exits 0 when exactly EXPECTED_ROWS rows
// arrived each time, 1 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mysql.h>
#include <unistd.h>

namespace {

constexpr size_t block_size = 1 << 16;
char block[block_size]; // lines of the average length

// Writes the first `length` bytes of the block; false on a failure.
bool write_block(size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(STDOUT_FILENO, block + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// What a statement writes: its bytes in all and per row.
struct output_share {
    unsigned long long total;
    size_t per_row;
};

// Runs the statement once and fetches its rows; the count, or -1 on a failure.
long long fetch_all(MYSQL* connection, const char* statement, bool streaming,
                    const output_share& share, unsigned long long* touched) {
    if (mysql_query(connection, statement) != 0) {
        fprintf(stderr, "bench_floor: %s\n", mysql_error(connection));
        return -1;
    }
    MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
    if (result == nullptr) {
        fprintf(stderr, "bench_floor: no result: %s\n", mysql_error(connection));
        return -1;
    }
    long long rows = 0;
    unsigned long long written = 0;
    size_t held = 0; // bytes owed to the output since the last block
    bool output_ok = true;
    const unsigned int fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int i = 0; i < fields; ++i)
            if (row[i] != nullptr) *touched += lengths[i] + static_cast<unsigned char>(row[i][0]);
        ++rows;
        held += share.per_row;
        if (held >= block_size && written + block_size <= share.total) {
            output_ok = output_ok && write_block(block_size);
            held -= block_size;
            written += block_size;
        }
    }
    // The rest, up to the statement's bytes.
    while (output_ok && written < share.total) {
        const unsigned long long left = share.total - written;
        const size_t n = left < block_size ? static_cast<size_t>(left) : block_size;
        output_ok = write_block(n);
        written += n;
    }
    const bool failed = mysql_errno(connection) != 0;
    mysql_free_result(result);
    if (failed || !output_ok) {
        fprintf(stderr, "bench_floor: %s failed: %s\n", failed ? "fetch" : "write",
                failed ? mysql_error(connection) : strerror(errno));
        return -1;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 7 || (strcmp(argv[1], "use") != 0 && strcmp(argv[1], "store") != 0)) {
        fprintf(
            stderr,
            "usage: bench_floor use|store PORT STATEMENT EXPECTED_ROWS [REPEATS [OUTPUT_BYTES]]\n");
        return 2;
    }
    const bool streaming = strcmp(argv[1], "use") == 0;
    const unsigned int port = static_cast<unsigned int>(atoi(argv[2]));
    const long long expected = atoll(argv[4]);
    const int repeats = argc >= 6 ? atoi(argv[5]) : 1;
    output_share share{argc >= 7 ? strtoull(argv[6], nullptr, 10) : 0, 0};
    if (share.total > 0 && expected > 0) {
        share.per_row =
            static_cast<size_t>(share.total / static_cast<unsigned long long>(expected));
        const size_t line = share.per_row > 0 ? share.per_row : 1;
        for (size_t i = 0; i < block_size; ++i)
            block[i] = i % line == line - 1 ? '\n' : 'x';
    }

    MYSQL connection;
    mysql_init(&connection);
    if (mysql_real_connect(&connection, "127.0.0.1", "root", "", nullptr, port, nullptr, 0) ==
        nullptr) {
        fprintf(stderr, "bench_floor: %s\n", mysql_error(&connection));
        return 1;
    }
    unsigned long long touched = 0; // keeps the reads from being optimised away
    int status = 0;
    for (int i = 0; i < repeats && status == 0; ++i) {
        const long long rows = fetch_all(&connection, argv[3], streaming, share, &touched);
        if (rows != expected) {
            if (rows >= 0)
                fprintf(stderr, "bench_floor: %lld rows (expected %lld)\n", rows, expected);
            status = 1;
        }
    }
    mysql_close(&connection);
    // Never true, but the compiler cannot know that.
    if (touched == 1) fputc('\n', stderr);
    return status;
}
