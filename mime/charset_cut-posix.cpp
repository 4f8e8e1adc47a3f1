// The system's character converter (mime/charset_converter.h) behind the charset cuts
// and the conversion of texts into the label's charset: iconv.
#include <iconv.h>

#include <cerrno>
#include <map>

#include "mime/charset_cut.h"
#include "mime/charset_converter.h"

namespace {

bool Failed(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }

// Converters opened on first use, kept for the run and closed at its end.
struct ConverterCache {
    std::map<std::pair<std::string, std::string>, iconv_t> open;
    ~ConverterCache() {
        for (auto& entry : open)
            if (!Failed(entry.second)) iconv_close(entry.second);
    }
};

// One converter per direction and charset, in its initial state.
iconv_t Converter(const std::string& to, const std::string& from) {
    static ConverterCache cache;
    auto& open = cache.open;
    auto key = std::make_pair(to, from);
    auto it = open.find(key);
    if (it == open.end()) it = open.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
    iconv_t cd = it->second;
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

// Converts in to out; false on any bytes the converter cannot take, with stop at the
// offset in in where it stopped.
bool Convert(iconv_t cd, const std::string& in, std::string& out, size_t& stop) {
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[1024];
    for (;;) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r != static_cast<size_t>(-1) && left == 0) {
            // Flush the shift state back to the initial one.
            for (;;) {
                dst = buffer;
                room = sizeof buffer;
                r = iconv(cd, nullptr, nullptr, &dst, &room);
                out.append(buffer, static_cast<size_t>(dst - buffer));
                if (r != static_cast<size_t>(-1)) return true;
                if (errno != E2BIG) break;
            }
            stop = in.size();
            return false;
        }
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            stop = static_cast<size_t>(src - in.data());
            return false;
        }
    }
}

bool Convert(iconv_t cd, const std::string& in, std::string& out) {
    size_t stop = 0;
    return Convert(cd, in, out, stop);
}

}  // namespace

size_t ConverterCharacterCut(const std::string& text, size_t start, size_t cut,
                             const std::string& charset) {
    iconv_t cd = Converter("UTF-32LE", charset);
    if (Failed(cd)) return cut;
    // The converter stops at the start of a character that the cut leaves incomplete.
    char* src = const_cast<char*>(text.data() + start);
    size_t left = cut - start;
    char buffer[1024];
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        if (iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno != EINVAL) return cut;  // not valid in this charset: bytes are all we know
        const size_t stop = static_cast<size_t>(src - text.data());
        if (stop > start) return stop;
        // The first character alone is longer than the piece: take it whole.
        for (size_t end = cut + 1; end <= text.size() && end <= cut + 8; ++end) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char* s2 = const_cast<char*>(text.data() + start);
            size_t l2 = end - start;
            dst = buffer;
            room = sizeof buffer;
            if (iconv(cd, &s2, &l2, &dst, &room) != static_cast<size_t>(-1)) return end;
        }
        return cut;
    }
    return cut;
}

bool SplitStatefulText(const std::string& text, const std::string& charset,
                       const std::function<bool(const std::string&, size_t)>& fits,
                       std::vector<std::string>& pieces) {
    pieces.clear();
    iconv_t decode = Converter("UTF-32LE", charset);
    if (Failed(decode)) return false;
    std::string units;
    if (!Convert(decode, text, units) || units.size() % 4 != 0) return false;
    iconv_t encode = Converter(charset, "UTF-32LE");
    if (Failed(encode)) return false;
    const size_t count = units.size() / 4;
    size_t pos = 0;
    std::string piece, longer;
    while (pos < count) {
        size_t end = pos + 1;
        iconv(encode, nullptr, nullptr, nullptr, nullptr);
        if (!Convert(encode, units.substr(pos * 4, 4), piece)) return false;
        while (end < count) {
            iconv(encode, nullptr, nullptr, nullptr, nullptr);
            if (!Convert(encode, units.substr(pos * 4, (end + 1 - pos) * 4), longer)) return false;
            if (!fits(longer, pieces.size())) break;
            piece.swap(longer);
            ++end;
        }
        pieces.push_back(piece);
        pos = end;
    }
    return true;
}

ConvertOutcome ConvertFromUtf8(const std::string& utf8, const std::string& charset,
                               std::string& out, size_t& badAt) {
    iconv_t cd = Converter(charset, "UTF-8");
    if (Failed(cd)) return ConvertOutcome::UnknownCharset;
    // Without //TRANSLIT or //IGNORE, iconv stops at a character the charset lacks
    // (EILSEQ) and never substitutes one.
    if (Convert(cd, utf8, out, badAt)) return ConvertOutcome::Done;
    out.clear();
    return ConvertOutcome::NotInCharset;
}

bool ConvertToUtf8(const std::string& text, const std::string& charset, std::string& out) {
    iconv_t cd = Converter("UTF-8", charset);
    if (Failed(cd)) return false;
    return Convert(cd, text, out);
}
