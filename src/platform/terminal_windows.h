// What the Windows console's half of the terminal layer decides by itself,
// as pure functions of the system's tables, for its tests.
#pragma once

// Which bytes 0x80 to 0xFF code page `code_page` maps to a printable
// character (printable[byte - 0x80]): MultiByteToWideChar gives the
// character and GetStringTypeW its type; a byte the code page does not map,
// or maps to a control, a private-use character or U+FFFD, is not printable.
// False, with nothing filled in, for a code page of multi-byte characters or
// one the system does not know.
bool code_page_high_bytes_printable(unsigned code_page, bool printable[128]);
