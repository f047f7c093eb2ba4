// command_lines.exe NAME: the command line of every other process whose
// program is NAME, one a line in UTF-8, as a process viewer reads it: from
// the process's PEB, through ReadProcessMemory. Where the system answers
// ProcessCommandLineInformation (Windows 8.1 and later, as Task Manager asks),
// that answer too, on a line of its own. Status 1 when no process was read.
#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

void print(const char* source, const std::wstring& line) {
    // A UTF-16 unit takes at most three bytes in UTF-8, so four for each is room enough. An empty
    // line makes the conversion return 0, and only the source is printed.
    std::string text(static_cast<size_t>(line.size()) * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                      text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    printf("%s: %s\n", source, text.c_str());
}

bool read_from_peb(HANDLE process, std::wstring* line) {
    PROCESS_BASIC_INFORMATION basic;
    ULONG length = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic,
                                  &length) != 0)
        return false;
    PEB peb;
    RTL_USER_PROCESS_PARAMETERS parameters;
    SIZE_T got = 0;
    // These pointers are addresses in the other process, so each step copies a structure here to
    // learn the next address: the PEB, its parameters, then the text.
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got))
        return false;
    // Length counts bytes, not characters: 22 bytes make 11 wide characters.
    line->assign(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    return ReadProcessMemory(process, parameters.CommandLine.Buffer, line->data(),
                             parameters.CommandLine.Length, &got) != 0;
}

bool read_by_information_class(HANDLE process, std::wstring* line) {
    constexpr auto command_line_information = static_cast<PROCESSINFOCLASS>(60);
    // The structure comes first and its text after it. Length is a 16-bit count of bytes, so the
    // text stays below 65536 bytes.
    alignas(UNICODE_STRING) unsigned char buffer[65536 + sizeof(UNICODE_STRING)];
    ULONG length = 0;
    if (NtQueryInformationProcess(process, command_line_information, buffer, sizeof buffer,
                                  &length) != 0)
        return false;
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
    // Unlike the PEB's pointers, Buffer points into this process's own memory, so the text is
    // copied directly, before the local buffer goes out of scope.
    line->assign(text->Buffer, text->Length / sizeof(wchar_t));
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: command_lines NAME\n");
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    int read = 0;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless the size is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, argv[1]) != 0 || entry.th32ProcessID == GetCurrentProcessId())
            continue;
        HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        // A process that cannot be opened, such as one that has ended since the snapshot, is
        // passed over.
        if (process == nullptr) continue;
        std::wstring line;
        if (read_from_peb(process, &line)) {
            print("peb", line);
            ++read;
        }
        // This answer is not counted in read: the exit status depends on the PEB reading alone.
        if (read_by_information_class(process, &line)) print("information", line);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return read > 0 ? 0 : 1;
}
