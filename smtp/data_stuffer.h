// Turns message bytes into SMTP content as they stream past: every bare CR and bare LF
// becomes CR LF, and for DATA a "." that starts a line gets another "." in front. What a
// block ends with carries over to the next, so any split of the input gives the same
// output.
#pragma once

#include <cstddef>
#include <string>

class CDataStuffer {
public:
    enum class Mode {
        DotStuffed,    // DATA: the content ends at a line holding only "."
        // BDAT, and what a declared size counts (RFC 1870): the message's own bytes as
        // SMTP carries them, so a dot is only a dot.
        LineEndsOnly,
    };
    explicit CDataStuffer(Mode mode = Mode::DotStuffed) : m_mode(mode) {}

    // Appends the converted bytes of one block to out.
    void Feed(const char* data, size_t length, std::string& out);
    // Appends the line end the text still lacks, if any.
    void EndLine(std::string& out);
    // Appends what ends the content: a line end the text still lacks, then, for DATA,
    // "." CR LF.
    void Finish(std::string& out);

private:
    Mode m_mode;
    bool m_lineStart = true;  // the next byte starts a line
    bool m_pendingCr = false; // a CR ended the last block; an LF may complete it
};
