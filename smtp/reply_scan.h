// Where one SMTP reply ends in the bytes received so far: the pure rule behind both
// reply readers, kept apart so that it can be tested and fuzzed without a socket.
#pragma once

#include <cstddef>
#include <string_view>

// Far above any real reply (a long EHLO list is a few hundred bytes); beyond it a
// server is flooding us and the step fails.
constexpr size_t kMaxReplyBytes = 64 * 1024;

struct ReplyScan {
    enum State {
        Incomplete,  // no final line yet: read more
        Complete,    // exactly one reply, ending with the last byte
        Overrun,     // a final line is followed by more bytes: not the reply to our command
                     // alone, though the first reply may still be taken where more are due
        TooLong,     // the first reply is longer than kMaxReplyBytes, complete or not
    };
    State state = Incomplete;
    // Complete and Overrun: the first reply, text[0, end), its final line and code.
    size_t end = 0;
    size_t lastLine = 0;  // offset of the final line
    int code = 0;         // the final line's leading digits (at most 3), or 0
};

// Lines end with CR LF; a final line has a space after its three-character code, so a
// line holding only the code, or an empty line, never ends a reply.
ReplyScan ScanReply(std::string_view text);
