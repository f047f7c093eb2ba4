/*
 * Opens option files on Windows and judges them by handle: judge_handle reads the owner and the
 * access list through the same handle that later gives the bytes. Paths come in as UTF-8 and go
 * through to_wide to the system, whose names come back through to_utf8. Opening and listing both
 * check the kind first, then open, judge, and only after that hand out the file or collect names.
 * The functions at the end build paths from include lines, system folders and the environment,
 * where an unset variable must be told from an empty one.
 */
#include "platform/option_walk.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace {

/* === Names: UTF-8 outside, UTF-16 for the system === */

bool to_wide(const char* text, wchar_t* wide, size_t size) {
    // The length -1 has the terminator converted too, so `wide` always ends in one on success.
    // Bytes that are no UTF-8 and a text longer than `size` both give 0, and so false.
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide,
                               static_cast<int>(size)) > 0;
}

// `size` counts bytes with the terminator; a text that does not fit gives false, and `text` must
// then not be used.
bool to_utf8(const wchar_t* wide, char* text, size_t size) {
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(size), nullptr,
                               nullptr) > 0;
}

// The system's words for an error, in UTF-8 and without the line end.
void describe_error(DWORD error, char* text, size_t size) {
    wchar_t wide[256];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, wide, sizeof wide / sizeof wide[0], nullptr);
    // Without words from the system, or when they do not fit, the number alone has to do.
    if (length == 0 || !to_utf8(wide, text, size)) {
        snprintf(text, size, "error %lu", static_cast<unsigned long>(error));
        return;
    }
    size_t end = strlen(text);
    // The system's texts end in a line break, which would split the message they are put into.
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' '))
        text[--end] = '\0';
}

file_verdict failed(file_judgement* judgement, const char* what, DWORD error) {
    char words[256];
    describe_error(error, words, sizeof words);
    snprintf(judgement->message, sizeof judgement->message, "%s: %s", what, words);
    // The first code means that the last name is not there, the second that a folder on the way is
    // not; both count as missing.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? file_verdict::missing
               : file_verdict::unreadable;
}

/* === Who may change what === */

// The process's own account.
PSID user_sid() {
    // The SID that is returned points into this buffer, which therefore has to outlive the call.
    // The token is read once and the answer kept; a failed reading is not kept, so the next call
    // tries again.
    static unsigned char buffer[256];
    static bool known = false;
    if (!known) {
        HANDLE token = nullptr;
        DWORD length = 0;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            known = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) != 0;
            CloseHandle(token);
        }
        if (!known) return nullptr;
    }
    return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
}

// TrustedInstaller, the account that owns the system's own files.
bool is_trusted_installer(PSID sid) {
    static const DWORD parts[] = {80,          956008885u,  3418522649u,
                                  1831038044u, 1853292631u, 2271478464u};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    // The count has to be checked before the loop, since GetSidSubAuthority may be asked only for
    // parts that the SID has.
    if (memcmp(authority, &nt, sizeof nt) != 0 || *GetSidSubAuthorityCount(sid) != 6) return false;
    for (DWORD i = 0; i < 6; ++i)
        if (*GetSidSubAuthority(sid, i) != parts[i]) return false;
    return true;
}

// The user, or the system: SYSTEM, Administrators, TrustedInstaller, and
// whoever owns the object (OWNER RIGHTS) once the owner is one of them.
bool trusted_sid(PSID sid) {
    PSID user = user_sid();
    // `user` is null when the process token could not be read; then only the system's accounts
    // pass. OWNER RIGHTS may pass only because judge_handle has judged the owner before it comes
    // to the entries.
    return (user != nullptr && EqualSid(sid, user)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinCreatorOwnerRightsSid) || is_trusted_installer(sid);
}

// "DOMAIN\name", or the SID's number when the name is not known.
void describe_sid(PSID sid, char* text, size_t size) {
    wchar_t name[128], domain[128];
    DWORD name_length = 128, domain_length = 128;
    SID_NAME_USE use;
    char name_utf8[256], domain_utf8[256];
    if (LookupAccountSidW(nullptr, sid, name, &name_length, domain, &domain_length, &use) &&
        to_utf8(name, name_utf8, sizeof name_utf8) &&
        to_utf8(domain, domain_utf8, sizeof domain_utf8)) {
        // An account without a domain is shown without the backslash.
        snprintf(text, size, "%s%s%s", domain_utf8, domain_utf8[0] != '\0' ? "\\" : "", name_utf8);
        return;
    }
    snprintf(text, size, "an account not known here");
}

// Rights that let the holder change a file, or what a folder holds.
constexpr DWORD write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                               WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The owner is the user or the system, and the access list lets no one else write.
file_verdict judge_handle(HANDLE handle, file_judgement* judgement) {
    // `owner` and `access` will point into `descriptor`, so they and the SIDs in the list may be
    // used only until LocalFree below. That is why the branches set `verdict` and do not return.
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &access, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return failed(judgement, "its owner cannot be read", error);
    char who[300];
    file_verdict verdict = file_verdict::trusted;
    // The owner comes first: whoever owns the file can rewrite its access list, whatever the list
    // says now.
    if (owner == nullptr || !trusted_sid(owner)) {
        if (owner != nullptr)
            describe_sid(owner, who, sizeof who);
        else
            snprintf(who, sizeof who, "no one");
        snprintf(judgement->message, sizeof judgement->message,
                 "it belongs to %s, not to you, Administrators or SYSTEM: take it over "
                 "(takeown) or remove it",
                 who);
        verdict = file_verdict::untrusted;
    } else if (access == nullptr) {
        // A missing list gives everyone full access. An empty one is the opposite: it grants
        // nothing, and the loop below ends without finding an entry.
        snprintf(judgement->message, sizeof judgement->message,
                 "it has no access list, so that everyone may change it: let only you, "
                 "Administrators and SYSTEM write to it (icacls)");
        verdict = file_verdict::untrusted;
    } else {
        // Stops at the first entry that lets someone else write, which is the one the message
        // names.
        for (DWORD i = 0; i < access->AceCount && verdict == file_verdict::trusted; ++i) {
            void* entry = nullptr;
            if (!GetAce(access, i, &entry)) {
                verdict = failed(judgement, "its access list cannot be read", GetLastError());
                break;
            }
            const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
            // Such an entry does not count for this object, only for what is created inside it.
            if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
            const bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                                header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                                header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                                header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
            // Denying entries are passed over and not set off against allowing ones, so an account
            // that is both denied and allowed to write still leads to a refusal.
            if (!allows) continue;
            // Every allowing entry starts with its mask.
            const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            // One mask serves files and folders: on a folder the bits of FILE_WRITE_DATA and
            // FILE_APPEND_DATA are the rights to add files and subfolders. WRITE_DAC and
            // WRITE_OWNER count because their holder can obtain the other rights with them.
            if ((allowed->Mask & write_rights) == 0) continue;
            // Only the plain type is read for its SID here; object entries have other fields where
            // `SidStart` lies. An entry of another type that gives a write right is refused
            // whoever it names, even the user.
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                PSID sid = const_cast<DWORD*>(&allowed->SidStart);
                if (trusted_sid(sid)) continue;
                describe_sid(sid, who, sizeof who);
            } else {
                snprintf(who, sizeof who, "an account named in a conditional entry");
            }
            snprintf(judgement->message, sizeof judgement->message,
                     "others may change it: its access list lets %s write to it; let only you, "
                     "Administrators and SYSTEM write to it (icacls)",
                     who);
            verdict = file_verdict::untrusted;
        }
    }
    LocalFree(descriptor);
    return verdict;
}

HANDLE open_for_reading(const wchar_t* path, DWORD flags) {
    // READ_CONTROL is the right to read the owner and the access list. FILE_SHARE_DELETE is left
    // out, so the file cannot be deleted or renamed while the handle is open.
    return CreateFileW(path, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

} // namespace

file_verdict open_option_source(const char* path, option_source* source,
                                file_judgement* judgement) {
    judgement->message[0] = '\0';
    static wchar_t wide[file_path_size];
    if (!to_wide(path, wide, file_path_size)) {
        snprintf(judgement->message, sizeof judgement->message, "the path is no valid UTF-8");
        return file_verdict::unreadable;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failed(judgement, "cannot be judged", GetLastError());
    // Asked by name before opening, so that a folder gets words of its own: CreateFileW without
    // FILE_FLAG_BACKUP_SEMANTICS would merely report that access is denied.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        snprintf(judgement->message, sizeof judgement->message, "a folder, not a regular file");
        return file_verdict::not_regular;
    }
    // A pipe or a device opens without waiting, and is never read.
    HANDLE handle = open_for_reading(wide, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) return failed(judgement, "cannot be read", GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    file_verdict verdict = file_verdict::trusted;
    // The kind is checked again on the handle, because the name may have come to mean something
    // else since. `information` is used further down only when this call has filled it.
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        snprintf(judgement->message, sizeof judgement->message,
                 "a device or a pipe, not a regular file");
        verdict = file_verdict::not_regular;
    } else {
        // Judged by handle and not by path, so the owner and the list are those of the very file
        // that will be read.
        verdict = judge_handle(handle, judgement);
    }
    // `source` is filled only past this point; on a refusal the handle is closed here and the
    // caller has nothing to close.
    if (verdict != file_verdict::trusted) {
        CloseHandle(handle);
        return verdict;
    }
    source->handle = reinterpret_cast<intptr_t>(handle);
    source->device = information.dwVolumeSerialNumber;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 2 give 4294967298.
    source->inode = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                    information.nFileIndexLow;
    return file_verdict::trusted;
}

long read_option_source(option_source* source, unsigned char* buffer, size_t size) {
    DWORD count = 0;
    // At most 1 MiB goes into one call, so the count fits into the 32-bit `long` of Windows. A
    // caller that asks for 3 MiB gets 1 MiB at most and has to read on until 0.
    const DWORD most = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(source->handle), buffer, most, &count, nullptr))
        return -1;
    return static_cast<long>(count);
}

void close_option_source(option_source* source) {
    CloseHandle(reinterpret_cast<HANDLE>(source->handle));
    source->handle = 0;
}

namespace {

// The name ends in ".cnf" or ".ini" after its last dot, as the tools choose
// files on Windows.
bool is_option_file_name(const char* name) {
    // Case matters here although Windows file names ignore it: "my.ini" passes, "MY.INI" does not.
    const char* dot = strrchr(name, '.');
    return dot != nullptr && (strcmp(dot, ".cnf") == 0 || strcmp(dot, ".ini") == 0);
}

} // namespace

file_verdict list_option_folder(const char* folder, folder_listing* listing,
                                file_judgement* judgement) {
    judgement->message[0] = '\0';
    listing->count = 0;
    listing->text_used = 0;
    static wchar_t wide[file_path_size];
    // Two characters are held back for the separator and the "*" added below; without them wcscat
    // could write past the end of `wide`.
    if (!to_wide(folder, wide, file_path_size - 2)) {
        snprintf(judgement->message, sizeof judgement->message, "the path is no valid UTF-8");
        return file_verdict::unreadable;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        file_verdict verdict = failed(judgement, "cannot be judged", error);
        // A missing folder gets the same plain words as on POSIX in place of the system's.
        if (verdict == file_verdict::missing)
            snprintf(judgement->message, sizeof judgement->message, "no such folder");
        return verdict;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        snprintf(judgement->message, sizeof judgement->message, "a file, not a folder");
        return file_verdict::not_regular;
    }
    // CreateFileW opens a folder only with this flag. The handle serves for judging alone and is
    // closed before the listing, which goes by name.
    HANDLE handle = open_for_reading(wide, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE)
        return failed(judgement, "cannot be judged", GetLastError());
    file_verdict verdict = judge_handle(handle, judgement);
    CloseHandle(handle);
    if (verdict != file_verdict::trusted) return verdict;
    const size_t length = wcslen(wide);
    // "C:\conf" becomes "C:\conf\*", while "C:\" already has its separator and becomes "C:\*".
    if (length > 0 && wide[length - 1] != L'\\' && wide[length - 1] != L'/') wcscat(wide, L"\\");
    wcscat(wide, L"*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide, &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Nothing matched "*", so the folder is empty. That is no failure, and the listing stays
        // at count 0.
        if (error == ERROR_FILE_NOT_FOUND) return file_verdict::trusted;
        return failed(judgement, "cannot be listed", error);
    }
    do {
        // A UTF-16 unit takes at most three bytes in UTF-8, so a name of MAX_PATH units fits.
        char name[MAX_PATH * 4];
        // `continue` goes to the loop's condition, so the next entry is still fetched. Folders
        // with a fitting name are listed too, and open_option_source turns them down.
        if (!to_utf8(found.cFileName, name, sizeof name) || !is_option_file_name(name)) continue;
        if (!add_listed_name(listing, name, judgement)) {
            verdict = file_verdict::too_many;
            break;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorted only when complete; a listing that ran full stays in the order of the search.
    if (verdict == file_verdict::trusted) sort_listing(listing);
    return verdict;
}

char option_path_separator() {
    return '\\';
}

path_verdict resolve_include_path(const char* written, char* path, size_t size) {
    // Each test looks one character further only when the one before held, so a text such as "C"
    // is not read past its terminator.
    const bool separator_second =
        written[0] != '\0' && written[1] == ':' && (written[2] == '\\' || written[2] == '/');
    const bool drive =
        ((written[0] >= 'A' && written[0] <= 'Z') || (written[0] >= 'a' && written[0] <= 'z')) &&
        separator_second;
    const bool share =
        (written[0] == '\\' || written[0] == '/') && (written[1] == '\\' || written[1] == '/');
    // "C:my.cnf" and "\conf\my.cnf" count as relative as well, since they depend on the current
    // folder or drive.
    if (!drive && !share) return path_verdict::relative;
    const int length = snprintf(path, size, "%s", written);
    if (length < 0 || static_cast<size_t>(length) >= size) return path_verdict::too_long;
    // Windows takes both separators, so "C:\a/..\b" has a ".." part too.
    return names_parent_folder(path, "\\/") ? path_verdict::parent_folder : path_verdict::usable;
}

namespace {

enum class variable : unsigned char { unset, set, too_long };

// A variable of the environment, read in UTF-16.
variable environment(const wchar_t* name, wchar_t* value, DWORD size) {
    // GetEnvironmentVariableW returns 0 for an unset variable and for an empty one. The last error
    // tells them apart, and clearing it first keeps an older code from being taken for the answer.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value, size);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return variable::unset;
    // On success the length leaves out the terminator and is below `size`; when the value does not
    // fit, it is the size needed, which is larger.
    if (length >= size) return variable::too_long;
    if (length == 0) value[0] = L'\0';
    return variable::set;
}

} // namespace

size_t option_file_places(char (*places)[file_path_size], size_t most) {
    // The folders in the tools' order; a folder named again moves to the end.
    constexpr size_t most_folders = 5;
    // One row for each of the five calls of `add` below, which does not check for room: a further
    // call needs a further row.
    static wchar_t folders[most_folders][file_path_size];
    size_t count = 0;
    auto add = [&](const wchar_t* folder) {
        if (folder[0] == L'\0') return;
        // Compared without regard to case. With "C:\Windows" from both system calls, the first is
        // taken out and the second added, so one stays.
        for (size_t i = 0; i < count; ++i)
            if (_wcsicmp(folders[i], folder) == 0) {
                for (size_t j = i; j + 1 < count; ++j)
                    wcscpy(folders[j], folders[j + 1]);
                --count;
                break;
            }
        if (wcslen(folder) < file_path_size) wcscpy(folders[count++], folder);
    };
    static wchar_t found[file_path_size];
    UINT length = GetSystemWindowsDirectoryW(found, file_path_size);
    // A length of the buffer's size or more means that the path did not fit, and the folder is
    // left out.
    if (length > 0 && length < file_path_size) add(found);
    length = GetWindowsDirectoryW(found, file_path_size);
    if (length > 0 && length < file_path_size) add(found);
    // Without a separator, like the other folders, because one is put before the file name: "C:"
    // gives "C:\my.ini".
    add(L"C:");
    const DWORD module_length = GetModuleFileNameW(nullptr, found, file_path_size);
    if (module_length > 0 && module_length < file_path_size) {
        if (wchar_t* slash = wcsrchr(found, L'\\')) {
            *slash = L'\0';
            add(found);
        }
    }
    variable home = environment(L"MARIADB_HOME", found, file_path_size);
    // Only an unset MARIADB_HOME leads to MYSQL_HOME. One that is empty or too long does not, and
    // adds no folder.
    if (home == variable::unset) home = environment(L"MYSQL_HOME", found, file_path_size);
    if (home == variable::set) add(found);
    size_t written = 0;
    // Both names of a folder come before the next folder, so five folders give up to ten paths. A
    // path that is skipped does not count in `written`, and later ones move up.
    for (size_t i = 0; i < count; ++i)
        for (const wchar_t* name : {L"my.ini", L"my.cnf"}) {
            wchar_t file[file_path_size];
            if (written == most ||
                _snwprintf(file, file_path_size, L"%ls\\%ls", folders[i], name) < 0 ||
                !to_utf8(file, places[written], file_path_size))
                continue;
            ++written;
        }
    return written;
}

suffix_verdict option_group_suffix(char* suffix, size_t size) {
    wchar_t value[256];
    variable given = environment(L"MARIADB_GROUP_SUFFIX", value, 256);
    if (given == variable::unset) given = environment(L"MYSQL_GROUP_SUFFIX", value, 256);
    if (given == variable::unset) return suffix_verdict::none;
    // A value that does not fit into `value` and one whose UTF-8 form does not fit into `suffix`
    // get the same verdict.
    if (given == variable::too_long || !to_utf8(value, suffix, size))
        return suffix_verdict::too_long;
    return suffix_verdict::given;
}
