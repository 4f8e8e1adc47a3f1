#include "platform/console_color.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "base/text_util.h"

void SetConsoleColor(int attribute) {
    // Text already written keeps the colour it was written in.
    std::fflush(stdout);
    SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<WORD>(attribute));
}

namespace {

// The program's text in UTF-16. The manifest makes UTF-8 the ANSI code page; a system
// that ignores it hands us text in its own ANSI code page.
std::u16string Widen(std::string_view text) {
    if (GetACP() == CP_UTF8) return Utf8ToUtf16(text);
    std::u16string out;
    if (text.empty() || text.size() > 0x7FFFFFFF) return out;
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

void WriteTo(DWORD which, FILE* stream, std::string_view text) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        // A file or a pipe keeps the bytes: whoever reads them decides how.
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    // The console's output code page need not be UTF-8: its wide-character call shows
    // every character right whatever it is.
    std::fflush(stream);
    const std::u16string wide = Widen(text);
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const wchar_t* at = reinterpret_cast<const wchar_t*>(wide.data());
    size_t left = wide.size();
    while (left > 0) {
        // Older consoles refuse very large writes; a piece never splits a surrogate pair.
        DWORD piece = static_cast<DWORD>(left < 8192 ? left : 8192);
        if (piece < left && at[piece - 1] >= 0xD800 && at[piece - 1] <= 0xDBFF) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(handle, at, piece, &written, nullptr) || written == 0) return;
        at += written;
        left -= written;
    }
}

}  // namespace

void WriteStandardOutput(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, stdout, text); }

void WriteStandardError(std::string_view text) { WriteTo(STD_ERROR_HANDLE, stderr, text); }
