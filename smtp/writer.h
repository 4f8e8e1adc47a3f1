// Lays a composed message out as the bytes of an Internet message, for a file or for
// an SMTP connection (dot-stuffed).
#pragma once

#include <cstddef>
#include <string>

#include "platform/file.h"

class CMailMessage;

// Attachment bytes read and encoded at a time: a whole number of 57-byte base64 lines.
constexpr size_t kAttachmentBlockBytes = 57 * 1024;
class CMailBodyPart;

class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    virtual void Write(const char* data, size_t length) = 0;
    virtual bool DotStuff() const = 0;
    void Write(const std::string& text) { Write(text.data(), text.size()); }
};

// Writes into an open file, unstuffed; a failed write throws CMyException with the
// system error.
class CFileSink : public CMessageSink {
public:
    explicit CFileSink(CFile& file) : m_file(file) {}
    void Write(const char* data, size_t length) override;
    bool DotStuff() const override { return false; }
    using CMessageSink::Write;

private:
    CFile& m_file;
};

// Header block, the empty line, then the body text or the part tree.
void WriteMessageText(CMailMessage& message, CMessageSink& sink);
void WritePartTree(CMessageSink& sink, CMailBodyPart& part, bool isRoot);

std::string BuildPartHeader(const CMailBodyPart& part);
// The Content-Type a file part is sent with (always base64).
std::string FilePartType(const std::string& type);
// The body of a text or container part; file parts are written by WritePartTree.
std::string BuildPartBody(const CMailBodyPart& part, bool dotStuff);
std::string BuildClosingBoundary(const CMailBodyPart& part);

// SMTP transparency: a "." at the start of the text or of any line gets another ".".
std::string DotStuff(const std::string& text);
