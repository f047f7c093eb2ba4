// print_argv.exe: its argv as the C runtime split the command line, one
// argument a line in hexadecimal, for the tests of the splitting rules.
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        for (const char* at = argv[i]; *at != '\0'; ++at)
            printf("%02X", static_cast<unsigned char>(*at));
        printf("\n");
    }
    return 0;
}
