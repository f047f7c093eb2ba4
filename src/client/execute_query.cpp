#include "client/execute_query.h"

#include <errmsg.h>

#include <cstring>

#include "client/commands.h"
#include "client/connect.h"
#include "client/error_report.h"
#include "client/local_infile.h"
#include "client/print_result.h"
#include "console/output.h"
#include "console/pause.h"
#include "client/statement_stop.h"
#include "platform/process.h"
#include "console/terminal_input.h"

namespace {

void statement_failed(MYSQL* connection, const char* call) {
    error_report report;
    capture_error(connection, call, &report);
    report_statement_error(connection, &report);
}

// Reports the current result of the statement. False when it was an error, so
// that no further result is asked for on a connection in an unknown state.
bool report_outcome(MYSQL* connection, bool streaming, bool debug) {
    MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
    if (result != nullptr) return print_result(connection, result, streaming, debug);
    if (mysql_errno(connection) != 0) {
        statement_failed(connection, streaming ? "mysql_use_result" : "mysql_store_result");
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
// connection stays in step for the next command.
void discard_results(MYSQL* connection, bool current) {
    do {
        if (current) {
            // Freeing a result that is read row by row reads its remaining rows.
            if (MYSQL_RES* result = mysql_use_result(connection)) mysql_free_result(result);
        }
        current = true;
    } while (mysql_more_results(connection) && mysql_next_result(connection) == 0);
}

// From sending the statement to its last result. A Ctrl+C press meanwhile has
// the server stop it (client/statement_stop.h); at a pause it ends here.
void run_statement(MYSQL* connection, const statement_prefixes& mode) {
    if (mysql_query(connection, mode.statement) != 0) {
        statement_failed(connection, "mysql_query");
        return;
    }
    if (mode.debug && !wait_key("mysql_query ok... Press any key for loading\n")) {
        discard_results(connection, true);
        return;
    }
    // A CALL or a multi-statement leaves further results; each is reported, or
    // the connection stays out of sync for every later command.
    while (report_outcome(connection, mode.streaming, mode.debug) && !output_failed() &&
           mysql_more_results(connection)) {
        if (interrupt_pending()) {
            discard_results(connection, false);
            return;
        }
        int status = mysql_next_result(connection);
        if (status < 0) return;
        if (status > 0) {
            statement_failed(connection, "mysql_next_result");
            return;
        }
    }
}

} // namespace

void execute_query(MYSQL* connection, const char* command) {
    statement_prefixes mode = parse_prefixes(command);
    // Ctrl+C at "begin?": the statement is not sent.
    bool go_on = !mode.debug || wait_key("begin? Press any key for continue\n");
    // Whoever reads the output has gone: the statement is not sent.
    if (go_on && !output_failed()) {
        if (connection_is_open()) {
            statement_running(mysql_thread_id(connection));
            // A LOAD DATA LOCAL request is answered only with this statement's own file.
            local_infile_expect(mode.statement);
            run_statement(connection, mode);
            local_infile_expect(nullptr);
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
