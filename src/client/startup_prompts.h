// Start-up: the four questions and their answers. The password lives in the
// answers only, wiped when the session ends.
#pragma once

#include <cstddef>

// An answer holds at most answer_size - 1 bytes.
constexpr size_t answer_size = 64;

struct startup_answers {
    char host[answer_size];
    char port_text[answer_size];
    char user[answer_size];
    char password[answer_size];
    int port; // read from port_text; 0 is the library's default
};

// Asks for host, port, user and password; an answer that cannot be read stays
// empty. False, after one message, when an answer is longer than its buffer
// (it is refused, never cut), the port is no port or the password cannot be
// read unseen: nothing is sent then.
bool read_startup_answers(startup_answers* answers);

void wipe_password(startup_answers* answers);

// A port answer's number (scan_port) that names a port: 0 (the library's
// default) to 65535. Any other the library would take modulo 65536, so that
// 65537 or 18446744073709551617 would reach another port than the one typed.
bool port_in_range(int port);

// Null when the library takes `host` for a host name (or a list of them);
// else why it would not: with ';' or '=' it reads the answer as a connection
// string, whose settings pass no check of sqlcon's, and "name://" names a
// connection plugin to load.
const char* host_answer_problem(const char* host);
