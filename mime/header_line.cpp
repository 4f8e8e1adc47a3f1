#include "mime/header_line.h"

#include <cstring>

HeaderLineCheck FoldHeaderLine(const std::string& line, std::string& folded) {
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return HeaderLineCheck::ControlByte;
    folded.clear();
    size_t start = 0;
    while (line.size() - start > kMaxLine) {
        // The fold goes before the last blank that keeps this line within bounds; the
        // blank opens the next line.
        size_t fold = line.find_last_of(" \t", start + kMaxLine);
        if (fold == std::string::npos || fold <= start) return HeaderLineCheck::TooLong;
        folded.append(line, start, fold - start);
        folded += "\r\n";
        start = fold;
    }
    folded.append(line, start, std::string::npos);
    return HeaderLineCheck::Ok;
}

bool IsCharsetName(const std::string& charset) {
    if (charset.empty()) return false;
    for (unsigned char c : charset)
        if (c <= 0x20 || c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=*'%", c)) return false;
    return true;
}

bool LinesWithin(const std::string& text, size_t limit) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        if ((end == std::string::npos ? text.size() : end) - start > limit) return false;
        if (end == std::string::npos) return true;
        start = end + 2;
    }
}

bool HasHighBytes(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return true;
    return false;
}
