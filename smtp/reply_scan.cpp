#include "smtp/reply_scan.h"

ReplyScan ScanReply(std::string_view text) {
    ReplyScan scan;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        // The cap holds however the reply ends: a complete reply past it is a flood too.
        if (end == std::string_view::npos || end + 2 > kMaxReplyBytes) break;
        if (end - start > 3 && text[start + 3] == ' ') {
            scan.state = end + 2 == text.size() ? ReplyScan::Complete : ReplyScan::Overrun;
            scan.end = end + 2;
            scan.lastLine = start;
            for (size_t i = start; i < start + 3 && text[i] >= '0' && text[i] <= '9'; ++i)
                scan.code = scan.code * 10 + (text[i] - '0');
            return scan;
        }
        start = end + 2;
    }
    if (text.size() > kMaxReplyBytes) scan.state = ReplyScan::TooLong;
    return scan;
}
