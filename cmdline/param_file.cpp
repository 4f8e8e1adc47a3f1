#include "cmdline/param_file.h"

#include <cstdint>
#include <new>

#include "base/text_util.h"
#include "cmdline/option_table.h"
#include "cmdline/parser.h"
#include "cmdline/settings_files.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "platform/errors.h"
#include "platform/file.h"

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;  // sizes must fit in 32 bits
constexpr size_t kChunk = 64 * 1024;

void ReportFileError(int level, const std::string& path, const std::string& reason) {
    gSettings.ErrorLevel = level;
    PrintError(FileErrorLine(path, reason));
}

void ReportTooBig(const std::string& path) {
    gSettings.ErrorLevel = kExitFileTooBig;
    PrintNotice(StrFormat("File: %s too big to fit in memory", path.c_str()));
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code units up to the first zero unit; an odd last byte pairs with zero.
std::string Utf16ToUtf8(const std::string& data, bool bigEndian) {
    auto byteAt = [&](size_t k) -> uint32_t {
        return k < data.size() ? static_cast<unsigned char>(data[k]) : 0u;
    };
    auto unitAt = [&](size_t k) -> uint32_t {
        return bigEndian ? (byteAt(k) << 8) | byteAt(k + 1) : byteAt(k) | (byteAt(k + 1) << 8);
    };
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); i += 2) {
        uint32_t u = unitAt(i);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t next = i + 2 < data.size() ? unitAt(i + 2) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
            u = 0xFFFD;  // a lone half of a pair cannot be written as UTF-8
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when the rest of a line starts with a value-file marker followed by more text, in
// which case the marker must become a word of its own.
bool StartsWithMarker(const std::string& text, size_t begin, size_t end) {
    size_t blank = begin;
    while (blank < end && !IsBlank(text[blank])) ++blank;
    return blank + 1 < end && IsFileMarker(text.substr(begin, blank - begin));
}

}  // namespace

std::string DecodeParameterBytes(const std::string& data) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(data[k]); };
    if (data.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        std::string text = data.substr(3);
        size_t zero = text.find('\0');
        if (zero != std::string::npos) text.resize(zero);
        return text;
    }
    if (data.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        std::string text = Utf16ToUtf8(data, b(0) == 0xFE);
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        return text;
    }
    std::string text = data;
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

namespace {

bool ReadOpenFile(CFile& file, const std::string& path, std::string& text);

}  // namespace

bool TakeStandardInput() {
    RunSettings& s = gSettings;
    if (s.standardInputTaken) {
        s.ErrorLevel = kExitFileNotRead;
        PrintError("Error: standard input (-) can be read only once in a run");
        return false;
    }
    s.standardInputTaken = 1;
    return true;
}

bool ReadStandardInput(std::string& text) {
    text.clear();
    if (!TakeStandardInput()) return false;
    CFile file;
    if (!file.OpenStandardInput()) {
        ReportFileError(kExitFileNotOpened, "-", SystemErrorText(GetLastErrorNum()));
        return false;
    }
    return ReadOpenFile(file, "-", text);
}

bool ReadParameterFile(const std::string& path, std::string& text) {
    text.clear();
    CFile file;
    if (!file.OpenReadNoWait(path)) {
        ReportFileError(kExitFileNotOpened, path, SystemErrorText(GetLastErrorNum()));
        return false;
    }
    return ReadOpenFile(file, path, text);
}

namespace {

bool ReadOpenFile(CFile& file, const std::string& path, std::string& text) {
    uint64_t size = 0;
    if (!file.Size(size)) {
        ReportFileError(kExitFileNotRead, path, SystemErrorText(GetLastErrorNum()));
        return false;
    }
    // A pipe may report what it holds so far as its size; only a regular file's counts.
    if (!file.IsRegular()) size = 0;
    if (size > kMaxFileSize) {
        ReportTooBig(path);
        return false;
    }
    std::string data;
    try {
        if (size > 0) {
            data.resize(static_cast<size_t>(size));
            size_t got = 0;
            if (!file.Read(data.data(), data.size(), got)) {
                ReportFileError(kExitFileNotRead, path, SystemErrorText(GetLastErrorNum()));
                return false;
            }
            data.resize(got);
        } else {
            // Pipes and other special files report no size; read them to their end.
            std::string chunk(kChunk, '\0');
            for (;;) {
                size_t got = 0;
                if (!file.Read(chunk.data(), chunk.size(), got)) {
                    ReportFileError(kExitFileNotRead, path, SystemErrorText(GetLastErrorNum()));
                    return false;
                }
                if (got == 0) break;
                if (data.size() + got > kMaxFileSize) {
                    ReportTooBig(path);
                    return false;
                }
                data.append(chunk, 0, got);
            }
        }
    } catch (const std::bad_alloc&) {
        ReportTooBig(path);
        return false;
    }
    file.Close();
    text = DecodeParameterBytes(data);
    return true;
}

}  // namespace

std::vector<std::string> SplitConfigText(const std::string& text) {
    std::vector<std::string> words;
    const auto full = [&] { return words.size() >= kMaxConfigWords; };
    auto add = [&](size_t begin, size_t end) {
        if (end - begin >= 2 && text[begin] == '"' && text[end - 1] == '"') {
            ++begin;
            --end;
        }
        words.emplace_back(text, begin, end - begin);
    };
    // Positions only, never copies of the rest of a line, so a long line of markers is
    // split in one pass.
    size_t pos = 0;
    while (pos <= text.size() && !full()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        size_t begin = pos;
        pos = end + 1;
        while (begin < end && IsSpaceByte(text[begin])) ++begin;
        while (end > begin && IsSpaceByte(text[end - 1])) --end;
        if (begin == end || text[begin] == '#') continue;

        while (!full()) {
            size_t blank = begin;
            while (blank < end && !IsBlank(text[blank])) ++blank;
            if (blank == end) {
                add(begin, end);
                break;
            }
            add(begin, blank);
            begin = blank + 1;
            while (begin < end && IsSpaceByte(text[begin])) ++begin;
            if (begin == end) break;
            if (!StartsWithMarker(text, begin, end)) {
                if (!full()) add(begin, end);
                break;
            }
        }
    }
    return words;
}

std::vector<std::string> SplitCommandWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (IsBlank(c) || c == '\r' || c == '\n')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

void LoadConfigFile(const std::string& path) {
    RunSettings& s = gSettings;
    ++s.configDepth;
    // The depth is given back on every path so that sibling files never add up.
    struct DepthGuard {
        ~DepthGuard() { --gSettings.configDepth; }
    } guard;

    if (s.configDepth > kMaxConfigDepth) {
        ReportFileError(kExitFileNotRead, path, StrFormat("Overflow (%d)", kMaxConfigDepth));
        return;
    }
    std::vector<SettingsSection> sections;
    if (!ReadSettingsFile(path, sections)) return;
    if (sections[0].text.empty()) return;

    const std::vector<std::string> words = SplitConfigText(sections[0].text);
    std::vector<const char*> argv;
    argv.reserve(words.size() + 1);
    argv.push_back("");
    for (const std::string& w : words) argv.push_back(w.c_str());
    ParseArguments(static_cast<int>(argv.size()), argv.data());
}
