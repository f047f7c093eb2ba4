// --version and --help (and /? on Windows): the only process arguments that
// are not commands, and only when one of them is the sole argument.
#pragma once

enum class info_option { none, version, help };

// The option given as the sole argument; none for any other arguments.
info_option find_info_option(int argc, char** argv);

// Writes the option's text to standard output; the exit status.
int print_info_option(info_option option);
