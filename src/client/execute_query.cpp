#include "client/execute_query.h"

#include <errmsg.h>

#include <cstring>

#include "client/commands.h"
#include "client/connection_waits.h"
#include "client/error_report.h"
#include "client/local_infile.h"
#include "client/print_result.h"
#include "client/statement_stop.h"
#include "console/output.h"
#include "console/pause.h"
#include "platform/process.h"
#include "console/terminal_input.h"

namespace {

// Prints the report of a failed statement and closes the session when the
// error left the connection unusable: what the server or the library would
// make of the next packet is anyone's guess. `reading` tells a call that
// stores, fetches, advances or drops a result: there every error the library
// raised itself (out of memory among them) leaves the rest of the result
// unread, at an unknown place, and closes the session too. When the stop of
// the statement shut the connection down, the report says why.
void report_failure(session* current, error_report* report, bool reading) {
    const char* cut = statement_cut_reason();
    if (cut != nullptr && raised_by_the_library(report->number))
        set_error_report(report, CR_SERVER_LOST, cut);
    print_error_report(report);
    if (connection_unusable(report->number) || (reading && raised_by_the_library(report->number)))
        close_session(current);
}

void statement_failed(session* current, const char* call, bool reading) {
    error_report report;
    capture_error(&current->handle, call, &report);
    report_failure(current, &report, reading);
}

// Frees the result: one place for every outcome of printing it. Freeing a
// result read row by row reads what is left of it, which may fail too.
bool free_result(session* current, MYSQL_RES* result) {
    mysql_free_result(result);
    if (!current->open || !raised_by_the_library(mysql_errno(&current->handle))) return true;
    statement_failed(current, "mysql_free_result", true);
    return false;
}

// Reports the current result of the statement. False when it was an error, or
// the session was closed, so that no further result is asked for.
bool report_outcome(session* current, bool streaming, bool debug) {
    MYSQL* connection = &current->handle;
    MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
    if (result != nullptr) {
        error_report failure;
        bool go_on = true;
        switch (print_result(connection, result, streaming, debug, &failure)) {
        case print_outcome::done:
        case print_outcome::interrupted:
            break;
        case print_outcome::no_memory:
            go_on = false;
            break;
        case print_outcome::output_failed:
            // Closed first, so that freeing the result reads none of its rest.
            close_session(current);
            go_on = false;
            break;
        case print_outcome::fetch_failed:
            // The server's own report (a statement stopped, a timeout) ends
            // the result in step; any failure of the library's leaves the
            // connection at an unknown place in the stream.
            report_failure(current, &failure, true);
            go_on = false;
            break;
        }
        return free_result(current, result) && go_on;
    }
    if (mysql_errno(connection) != 0) {
        statement_failed(current, streaming ? "mysql_use_result" : "mysql_store_result", true);
        return false;
    }
    if (const char* info = mysql_info(connection)) {
        output_converted(info, strlen(info));
        output_char('\n');
        return true;
    }
    output_text("Ok\n");
    if (uint64_t affected = mysql_affected_rows(connection)) {
        output_text("Affected Rows: ");
        output_unsigned(affected);
        output_char('\n');
    }
    if (uint64_t insert_id = mysql_insert_id(connection)) {
        output_text("Insert ID: ");
        output_unsigned(insert_id);
        output_char('\n');
    }
    return true;
}

// Reads and drops the current result and every one after it, so that the
// connection stays in step for the next command. The server's errors among
// them are dropped too; one of the library's closes the session.
void discard_results(session* current, bool with_current) {
    MYSQL* connection = &current->handle;
    do {
        if (with_current) {
            // Freeing a result that is read row by row reads its remaining rows.
            if (MYSQL_RES* result = mysql_use_result(connection)) mysql_free_result(result);
        }
        with_current = true;
    } while (mysql_more_results(connection) && mysql_next_result(connection) == 0);
    if (raised_by_the_library(mysql_errno(connection)))
        statement_failed(current, "mysql_next_result", true);
}

// From the statement's first result to its last.
void report_results(session* current, const statement_prefixes& mode) {
    MYSQL* connection = &current->handle;
    if (mode.debug && !wait_key("mysql_query ok... Press any key for loading\n")) {
        discard_results(current, true);
        return;
    }
    // A CALL or a multi-statement leaves further results; each is reported, or
    // the connection stays out of sync for every later command.
    while (report_outcome(current, mode.streaming, mode.debug) && !output_failed() &&
           mysql_more_results(connection)) {
        if (interrupt_pending()) {
            discard_results(current, false);
            return;
        }
        int status = mysql_next_result(connection);
        if (status < 0) return;
        if (status > 0) {
            statement_failed(current, "mysql_next_result", true);
            return;
        }
    }
}

// From sending the statement to its last result. A Ctrl+C press meanwhile has
// the server stop it (client/statement_stop.h); at a pause it ends here.
void send_and_report_results(session* current, const statement_prefixes& mode) {
    MYSQL* connection = &current->handle;
    if (mysql_query(connection, mode.statement) != 0) {
        statement_failed(current, "mysql_query", false);
        return;
    }
    begin_result_reads(static_cast<uint64_t>(mysql_get_socket(connection)));
    report_results(current, mode);
    end_result_reads(current->open);
}

// The stop of the statement shut its connection down after the statement had
// given its last report (or a report of the server's own): one more says so.
void report_cut_after_end(session* current) {
    const char* cut = statement_cut_reason();
    if (cut == nullptr || !current->open) return;
    error_report lost;
    set_error_report(&lost, CR_SERVER_LOST, cut);
    print_error_report(&lost);
    close_session(current);
}

} // namespace

void execute_query(session* current, const char* command) {
    statement_prefixes mode = parse_prefixes(command);
    // Ctrl+C at "begin?": the statement is not sent.
    bool go_on = !mode.debug || wait_key("begin? Press any key for continue\n");
    // Whoever reads the output has gone: the statement is not sent.
    if (go_on && !output_failed()) {
        if (current->open) {
            statement_running(mysql_thread_id(&current->handle),
                              static_cast<uint64_t>(mysql_get_socket(&current->handle)));
            // A LOAD DATA LOCAL request is answered only with this statement's own file.
            local_infile_expect(&current->infile, mode.statement);
            send_and_report_results(current, mode);
            local_infile_expect(&current->infile, nullptr);
            report_cut_after_end(current);
            statement_ended();
        } else {
            // An earlier error left the connection unusable and closed it.
            error_report gone;
            set_error_report(&gone, CR_SERVER_GONE_ERROR, server_gone_text);
            print_error_report(&gone);
        }
    }
    // Keys typed ahead of the pauses never reach the next command line.
    input_drop_pause_keys();
}
