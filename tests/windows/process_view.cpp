// process_view.exe NAME: what a process viewer shows of every other process
// whose program is NAME, in UTF-8: its command line ("peb: ..."), read from
// its PEB through ReadProcessMemory, and where the system answers
// ProcessCommandLineInformation (Windows 8.1 and later, as Task Manager asks)
// that answer too ("information: ..."); then each variable of its
// environment ("environment: NAME=value"). Status 1 when no process was read.
#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print(const char* source, const std::wstring& line) {
    std::string text(static_cast<size_t>(line.size()) * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                      text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    printf("%s: %s\n", source, text.c_str());
}

// Where the process keeps its parameters: the address its PEB names.
bool parameters_address(HANDLE process, char** address) {
    PROCESS_BASIC_INFORMATION basic;
    ULONG length = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic,
                                  &length) != 0)
        return false;
    PEB peb;
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got)) return false;
    *address = reinterpret_cast<char*>(peb.ProcessParameters);
    return true;
}

bool read_from_peb(HANDLE process, std::wstring* line) {
    char* address = nullptr;
    RTL_USER_PROCESS_PARAMETERS parameters;
    SIZE_T got = 0;
    if (!parameters_address(process, &address) ||
        !ReadProcessMemory(process, address, &parameters, sizeof parameters, &got))
        return false;
    line->assign(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    return ReadProcessMemory(process, parameters.CommandLine.Buffer, line->data(),
                             parameters.CommandLine.Length, &got) != 0;
}

// The environment block the process parameters point to (at 0x80 in a 64-bit
// process: the header's structure stops before it), up to its empty entry.
bool read_environment(HANDLE process, std::vector<std::wstring>* variables) {
    char* address = nullptr;
    void* block = nullptr;
    SIZE_T got = 0;
    if (!parameters_address(process, &address) ||
        !ReadProcessMemory(process, address + 0x80, &block, sizeof block, &got))
        return false;
    std::wstring entry;
    for (size_t at = 0; at < (1u << 20); ++at) {
        wchar_t unit = 0;
        if (!ReadProcessMemory(process, static_cast<wchar_t*>(block) + at, &unit, sizeof unit,
                               &got))
            return false;
        if (unit != 0) {
            entry += unit;
            continue;
        }
        if (entry.empty()) return true;
        variables->push_back(entry);
        entry.clear();
    }
    return false;
}

bool read_by_information_class(HANDLE process, std::wstring* line) {
    constexpr auto command_line_information = static_cast<PROCESSINFOCLASS>(60);
    alignas(UNICODE_STRING) unsigned char buffer[65536 + sizeof(UNICODE_STRING)];
    ULONG length = 0;
    if (NtQueryInformationProcess(process, command_line_information, buffer, sizeof buffer,
                                  &length) != 0)
        return false;
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
    line->assign(text->Buffer, text->Length / sizeof(wchar_t));
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: process_view NAME\n");
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    int read = 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, argv[1]) != 0 || entry.th32ProcessID == GetCurrentProcessId())
            continue;
        HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        std::wstring line;
        if (read_from_peb(process, &line)) {
            print("peb", line);
            ++read;
        }
        if (read_by_information_class(process, &line)) print("information", line);
        std::vector<std::wstring> variables;
        if (read_environment(process, &variables))
            for (const std::wstring& variable : variables)
                print("environment", variable);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return read > 0 ? 0 : 1;
}
