// A message as a caller hands it over on standard input, made ready to be kept and sent:
// line ends become CR LF (a CR LF pair, a bare CR and a bare LF each end a line, exactly
// as the DATA stuffer reads them, so no line is read one way here and another there),
// and, unless told otherwise, a line holding only "." ends the message. Bytes stream
// through; nothing is held but the state of the line being read.
#pragma once

#include <cstddef>
#include <string>

class CInputText {
public:
    explicit CInputText(bool dotEnds) : m_dotEnds(dotEnds) {}
    // Appends the converted bytes of one block to out; true once the message has ended at
    // a lone dot, after which further bytes are ignored.
    bool Feed(const char* data, size_t length, std::string& out);
    // The end of the input: a last line without a line end gets one (a lone dot there
    // ends the message too).
    void Finish(std::string& out);
    bool Ended() const { return m_ended; }

private:
    bool m_dotEnds;
    bool m_lineStart = true;  // the next byte starts a line
    bool m_pendingCr = false; // a CR ended the last line; an LF right after belongs to it
    bool m_dotHeld = false;   // a line so far holds only "."
    bool m_ended = false;
};
