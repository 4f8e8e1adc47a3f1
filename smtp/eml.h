#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "smtp/data_stuffer.h"

class CMailMessage;

// A message file this large is not sent (4 GiB).
constexpr uint64_t kMaxMessageFile = 0x100000000ull;

// Writes the message's bytes to a new or truncated file; throws CMyException with the
// system error on failure.
void SaveEml(CMailMessage& message, const std::string& path);

// What a message file is as SendEmlFile sends it, found before MAIL.
struct EmlFacts {
    uint64_t size = 0;            // after line-end normalisation, before dot-stuffing
    bool eightBit = false;        // some byte is above 127
    bool eightBitHeader = false;  // ... before the first empty line
};

// Counts a message file's blocks as they stream past, with constant memory: the line
// ends become CR LF as CDataStuffer makes them, and a last line without one gets it.
class CEmlMeasure {
public:
    void Feed(const char* data, size_t length);
    EmlFacts Finish();

private:
    void Count(const std::string& text);

    CDataStuffer m_lineEnds{CDataStuffer::Mode::LineEndsOnly};
    std::string m_out;
    EmlFacts m_facts;
    bool m_inHeader = true;
    bool m_lineStart = true;
};

// One pass over the file in blocks. False when it cannot be opened or read, is empty or
// too large: SendEmlFile refuses it then with its own error.
bool MeasureEmlFile(const std::string& path, size_t blockSize, EmlFacts& facts);
