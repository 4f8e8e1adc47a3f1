// Turns message bytes into SMTP DATA content as they stream past: every bare CR and
// bare LF becomes CR LF, and a "." that starts a line gets another "." in front. What
// a block ends with carries over to the next, so any split of the input gives the same
// output.
#pragma once

#include <cstddef>
#include <string>

class CDataStuffer {
public:
    // AsIs leaves a leading "." single: the message's own bytes as SMTP carries them, which
    // is what a declared size counts (RFC 1870).
    enum class Dots { Stuffed, AsIs };
    explicit CDataStuffer(Dots dots = Dots::Stuffed) : m_stuffDots(dots == Dots::Stuffed) {}

    // Appends the converted bytes of one block to out.
    void Feed(const char* data, size_t length, std::string& out);
    // Appends the line end the text still lacks, if any.
    void EndLine(std::string& out);
    // Appends what ends the data: a line end the text still lacks, then "." CR LF.
    void Finish(std::string& out);

private:
    bool m_stuffDots = true;
    bool m_lineStart = true;  // the next byte starts a line
    bool m_pendingCr = false; // a CR ended the last block; an LF may complete it
};
