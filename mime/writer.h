// Lays a composed message out as the bytes of an Internet message. The bytes are the
// message itself: whatever carries them (a file, an SMTP connection) adds its own framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CMailMessage;

// Attachment bytes read and encoded at a time: a whole number of 57-byte base64 lines.
constexpr size_t kAttachmentBlockBytes = 57 * 1024;
class CMailBodyPart;

class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    virtual void Write(const char* data, size_t length) = 0;
    void Write(const std::string& text) { Write(text.data(), text.size()); }
};

// Header block, the empty line, then the body text or the part tree.
void WriteMessageText(CMailMessage& message, CMessageSink& sink);

// What WriteMessageText will write, found before it writes, without reading a file part
// (its length follows from the file's size).
struct MessageMeasure {
    // The number of bytes; none when a file part's length is known only once it is read
    // (a pipe, a FIFO, a device, a file that reports no size).
    std::optional<uint64_t> size;
    bool eightBit = false;        // some byte is above 127
    bool eightBitHeader = false;  // ... in the header block (UTF-8 there wants SMTPUTF8)
};
MessageMeasure MeasureMessage(CMailMessage& message);
void WritePartTree(CMessageSink& sink, CMailBodyPart& part, bool isRoot);

std::string BuildPartHeader(const CMailBodyPart& part);
// The Content-Type a file part is sent with (always base64).
std::string FilePartType(const std::string& type);
// The body of a text or container part; file parts are written by WritePartTree.
std::string BuildPartBody(const CMailBodyPart& part);
std::string BuildClosingBoundary(const CMailBodyPart& part);
