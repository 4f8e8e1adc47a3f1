// The reply rule, fed in arbitrary pieces as receives bring them: a reply is found the
// same way however the bytes are split, and what it reports lies inside the text; the
// first reply's end is found the same way whatever follows it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "smtp/reply_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece size, the rest is what the server sent.
    const size_t piece = 1 + data[0] % 64;
    const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
    const ReplyScan whole = ScanReply(all);

    std::string text;
    ReplyScan scan;
    for (size_t at = 0; at < all.size(); at += piece) {
        text.append(all, at, piece);
        scan = ScanReply(text);
        if (scan.state != ReplyScan::Incomplete) break;
    }
    if (scan.state == ReplyScan::Complete || scan.state == ReplyScan::Overrun) {
        FUZZ_CHECK(scan.end >= 6 && scan.end <= text.size() && text.compare(scan.end - 2, 2, "\r\n") == 0);
        FUZZ_CHECK((scan.state == ReplyScan::Complete) == (scan.end == text.size()));
        FUZZ_CHECK(scan.lastLine + 4 < scan.end && text[scan.lastLine + 3] == ' ');
        FUZZ_CHECK(scan.code >= 0 && scan.code <= 999);
        // Read in one piece, the same bytes hold the same first reply, maybe with more after it.
        FUZZ_CHECK(whole.state == ReplyScan::Complete || whole.state == ReplyScan::Overrun);
        FUZZ_CHECK(whole.end == scan.end && whole.code == scan.code);
    }
    if (scan.state == ReplyScan::TooLong) FUZZ_CHECK(text.size() > kMaxReplyBytes);
    if (whole.state == ReplyScan::Incomplete) FUZZ_CHECK(all.size() <= kMaxReplyBytes);
    return 0;
}
