#include "client/option_files.h"

#include <cstdio>
#include <cstring>

#include "client/option_grammar.h"
#include "console/output.h"
#include "platform/option_walk.h"

namespace {

/* === One reading: the files open now, and the names of the folders read === */

// No more files than this are read in one reading, however they include each other.
constexpr int max_files = 256;

// Where a file was named: the line of a directive.
struct include_site {
    const char* path;
    unsigned int line;
    const char* directive; // "!include" or "!includedir"
};

struct reading {
    const option_sink* sink;
    const char* suffix;
    char* problem;
    size_t problem_size;
    option_source open[max_include_depth + 1]; // the files being read, outermost first
    int depth;
    int files; // files read so far
    // The names of the folders being read, for every level at once.
    char name_text[1 << 16];
    size_t name_text_used;
    const char* names[max_files];
    size_t names_used;
    file_judgement judgement; // why the last file or folder judged was refused
};

// One reading at a time, at start-up: too large for the stack.
reading current;

// The run stops at `path`: names it, and where it was named from.
bool stop_at(reading* state, const char* path, const include_site* site, const char* reason) {
    if (site != nullptr)
        snprintf(state->problem, state->problem_size, "%s line %u: %s %s: %s", site->path,
                 site->line, site->directive, path, reason);
    else
        snprintf(state->problem, state->problem_size, "%s: %s", path, reason);
    return false;
}

bool read_file(reading* state, const char* path, const include_site* site);

// The files a folder gives, in their order.
bool read_folder(reading* state, const char* folder, const include_site* site) {
    folder_listing listing = {state->name_text + state->name_text_used,
                              sizeof state->name_text - state->name_text_used,
                              state->names + state->names_used,
                              max_files - state->names_used,
                              0,
                              0};
    const file_verdict verdict = list_option_folder(folder, &listing, &state->judgement);
    if (verdict != file_verdict::trusted)
        return stop_at(state, folder, site, state->judgement.message);
    const size_t text_before = state->name_text_used, names_before = state->names_used;
    state->name_text_used += listing.text_used;
    state->names_used += listing.count;
    const size_t length = strlen(folder);
    const char separator = option_path_separator();
    const bool ends_with_separator =
        length > 0 && (folder[length - 1] == '/' || folder[length - 1] == separator);
    bool ok = true;
    for (size_t i = 0; i < listing.count && ok; ++i) {
        char path[file_path_size];
        const int written =
            snprintf(path, sizeof path, "%s%s%s", folder,
                     ends_with_separator ? "" : (separator == '/' ? "/" : "\\"), listing.names[i]);
        if (written < 0 || static_cast<size_t>(written) > max_include_path)
            ok = stop_at(state, path, site,
                         "a path longer than 508 bytes, which the server's tools skip");
        else
            ok = read_file(state, path, site);
    }
    state->name_text_used = text_before;
    state->names_used = names_before;
    return ok;
}

/* === The lines of one file === */

enum class group_state : unsigned char { none, read, skipped };

struct file_lines {
    const char* path;
    group_state group;
    unsigned int line; // the line of the last piece
    bool line_ended;   // the last piece ended its line
    bool line_acted;   // a piece of this line was acted on
};

bool refuse_line(reading* state, const file_lines* file, const char* reason) {
    snprintf(state->problem, state->problem_size, "%s line %u: %s", file->path, file->line, reason);
    return false;
}

bool only_spaces(const char* text) {
    for (; *text != '\0'; ++text)
        if (!is_option_space(static_cast<unsigned char>(*text))) return false;
    return true;
}

// Why an include's path cannot be taken, or null when `path` holds it.
const char* include_path(const option_piece& piece, char* path, size_t size) {
    const bool include = piece.kind == piece_kind::include;
    // The tools never take "~/" in a folder's name.
    if (!include && piece.text[0] == '~')
        return "write a full path: the server's tools read a relative path from the current "
               "folder";
    switch (resolve_include_path(piece.text, path, size)) {
    case path_verdict::usable:
        break;
    case path_verdict::relative:
        return "write a full path: the server's tools read a relative path from the current "
               "folder";
    case path_verdict::other_home:
        return "write a full path in place of ~name";
    case path_verdict::no_home:
        return "~/ names the home folder, and HOME is not set";
    case path_verdict::parent_folder:
        return "write the path without \"..\": the server's tools take it away without "
               "following links";
    case path_verdict::too_long:
        return "a path longer than 508 bytes, which the server's tools skip";
    }
    if (strlen(piece.text) > max_include_path || strlen(path) > max_include_path)
        return "a path longer than 508 bytes, which the server's tools skip";
    return nullptr;
}

bool follow_directive(reading* state, const file_lines* file, const option_piece& piece) {
    if (piece.path_loses_last_byte)
        return refuse_line(state, file,
                           "a directive without a line end after it, where the server's tools "
                           "drop the last byte of its path: end the line");
    const char* directive = piece.kind == piece_kind::include ? "!include" : "!includedir";
    if (state->depth > max_include_depth) {
        char reason[64];
        snprintf(reason, sizeof reason, "%s nests deeper than %d levels", directive,
                 max_include_depth);
        return refuse_line(state, file, reason);
    }
    char path[file_path_size];
    const include_site site = {file->path, file->line, directive};
    if (const char* why = include_path(piece, path, sizeof path))
        return stop_at(state, piece.text, &site, why);
    return piece.kind == piece_kind::include ? read_file(state, path, &site)
                                             : read_folder(state, path, &site);
}

bool take_option(reading* state, const file_lines* file, const option_piece& piece) {
    const char* reason = nullptr;
    const option_verdict verdict =
        state->sink->take(state->sink->context, piece.text, piece.value, &reason);
    if (verdict == option_verdict::unknown) {
        char warning[1024];
        snprintf(warning, sizeof warning, "%s line %u: unknown option '%s', ignored", file->path,
                 file->line, piece.text);
        output_message(warning);
    }
    if (verdict != option_verdict::refused) return true;
    if (piece.value != nullptr && option_value_may_be_shown(piece.text))
        snprintf(state->problem, state->problem_size, "%s line %u: %s=%.200s: %s", file->path,
                 file->line, piece.text, piece.value, reason);
    else
        snprintf(state->problem, state->problem_size, "%s line %u: %s: %s", file->path, file->line,
                 piece.text, reason);
    return false;
}

// One piece of a file, as the tools take it. A line longer than one piece
// is refused when its pieces would be taken apart as two lines and either
// counts.
bool take_piece(reading* state, file_lines* file, char* text) {
    const bool goes_on = !file->line_ended;
    if (!goes_on) {
        ++file->line;
        file->line_acted = false;
    }
    const size_t length = strlen(text);
    file->line_ended = length > 0 && text[length - 1] == '\n';
    const bool blank_rest = goes_on && only_spaces(text);
    const option_piece piece = parse_option_piece(text);
    bool acted = true;
    if (piece.kind == piece_kind::blank) acted = false;
    if ((piece.kind == piece_kind::option || piece.kind == piece_kind::nameless_option) &&
        file->group == group_state::skipped)
        acted = false;
    if (goes_on && !blank_rest && (acted || file->line_acted))
        return refuse_line(state, file,
                           "a line longer than 4094 bytes, which the server's tools read in "
                           "pieces as lines of their own");
    file->line_acted = file->line_acted || acted;
    switch (piece.kind) {
    case piece_kind::blank:
        return true;
    case piece_kind::include:
    case piece_kind::include_dir:
        return follow_directive(state, file, piece);
    case piece_kind::directive_no_path:
        return refuse_line(state, file, "a directive without the file or folder it names");
    case piece_kind::other_directive:
        return refuse_line(state, file,
                           "a directive the server's tools skip: write !include FILE or "
                           "!includedir FOLDER");
    case piece_kind::group:
        file->group =
            group_is_read(piece.text, state->suffix) ? group_state::read : group_state::skipped;
        return true;
    case piece_kind::broken_group:
        return refuse_line(state, file, "a group header without its ']'");
    case piece_kind::option:
    case piece_kind::nameless_option:
        break;
    }
    if (file->group == group_state::none)
        return refuse_line(state, file, "an option before any group header");
    if (file->group == group_state::skipped) return true;
    if (piece.kind == piece_kind::nameless_option)
        return refuse_line(state, file, "an option without a name");
    return take_option(state, file, piece);
}

bool refuse_text(reading* state, file_lines* file, const option_text_cutter& cutter) {
    if (file->line_ended) ++file->line;
    return refuse_line(state, file, cutter.problem);
}

// The pieces of one open file, in order.
bool read_lines(reading* state, option_source* source, const char* path) {
    file_lines file = {path, group_state::none, 0, true, false};
    option_text_cutter cutter;
    start_option_text(&cutter);
    unsigned char chunk[4096];
    for (;;) {
        const long count = read_option_source(source, chunk, sizeof chunk);
        if (count < 0) return stop_at(state, path, nullptr, "cannot be read");
        if (count == 0) break;
        const unsigned char* at = chunk;
        const unsigned char* end = chunk + count;
        for (;;) {
            const cut_step step = cut_option_text(&cutter, &at, end);
            if (step == cut_step::need_more) break;
            if (step == cut_step::bad_text) return refuse_text(state, &file, cutter);
            if (!take_piece(state, &file, cutter.piece)) return false;
        }
    }
    const cut_step last = finish_option_text(&cutter);
    if (last == cut_step::bad_text) return refuse_text(state, &file, cutter);
    return last != cut_step::piece || take_piece(state, &file, cutter.piece);
}

// One file, and what it names. A file of the usual places that does not
// exist gives nothing; one named by a directive must exist.
bool read_file(reading* state, const char* path, const include_site* site) {
    option_source source;
    const file_verdict verdict = open_option_source(path, &source, &state->judgement);
    if (verdict == file_verdict::missing && site == nullptr) return true;
    if (verdict == file_verdict::missing) return stop_at(state, path, site, "no such file");
    if (verdict != file_verdict::trusted)
        return stop_at(state, path, site, state->judgement.message);
    for (int i = 0; i < state->depth; ++i)
        if (state->open[i].device == source.device && state->open[i].inode == source.inode) {
            close_option_source(&source);
            return stop_at(state, path, site, "the file is included from within itself");
        }
    if (state->files == max_files) {
        close_option_source(&source);
        return stop_at(state, path, site, "more than 256 option files");
    }
    ++state->files;
    state->open[state->depth++] = source;
    const bool ok = read_lines(state, &source, path);
    --state->depth;
    close_option_source(&source);
    return ok;
}

/* === The settings === */

struct table_context {
    security_settings* settings;
    option_store* store;
};

option_verdict take_into_table(void* context, const char* key, const char* value,
                               const char** reason) {
    table_context* table = static_cast<table_context*>(context);
    return apply_option(table->settings, table->store, key, value, reason);
}

// What the run read, for every handle it sets up.
option_store run_store;
bool run_store_read = false;

} // namespace

bool read_option_tree(const char* path, const char* suffix, const option_sink* sink, char* problem,
                      size_t problem_size) {
    reading* state = &current;
    state->sink = sink;
    state->suffix = suffix;
    state->problem = problem;
    state->problem_size = problem_size;
    state->depth = 0;
    state->files = 0;
    state->name_text_used = 0;
    state->names_used = 0;
    problem[0] = '\0';
    return read_file(state, path, nullptr);
}

bool read_option_file(security_settings* settings, option_store* store, const char* path,
                      char* problem, size_t problem_size) {
    table_context context = {settings, store};
    const option_sink sink = {take_into_table, &context};
    char suffix[256];
    const suffix_verdict given = option_group_suffix(suffix, sizeof suffix);
    if (given == suffix_verdict::too_long) {
        snprintf(problem, problem_size,
                 "the group suffix of the environment is longer than %zu "
                 "bytes",
                 sizeof suffix - 1);
        return false;
    }
    return read_option_tree(path, given == suffix_verdict::given ? suffix : nullptr, &sink, problem,
                            problem_size);
}

bool read_option_files(security_settings* settings, char* problem, size_t problem_size) {
    *settings = security_settings{};
    clear_option_store(&run_store);
    run_store_read = false;
    constexpr size_t most_places = 16;
    static char places[most_places][file_path_size];
    const size_t count = option_file_places(places, most_places);
    for (size_t i = 0; i < count; ++i)
        if (!read_option_file(settings, &run_store, places[i], problem, problem_size)) return false;
    if (const char* unsettled = settle_tls_policy(settings)) {
        snprintf(problem, problem_size, "%s", unsettled);
        return false;
    }
    run_store_read = true;
    return true;
}

const char* apply_option_files(MYSQL* handle) {
    if (!run_store_read || apply_option_store(handle, &run_store) == nullptr) return nullptr;
    return "the client library refused a setting of the option files";
}
