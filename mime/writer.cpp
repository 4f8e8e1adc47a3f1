#include "mime/writer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "base/text_util.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/encodings.h"
#include "mime/file_name_params.h"
#include "mime/message.h"
#include "mime/text_charset.h"
#include "platform/errors.h"
#include "platform/file.h"

namespace {

constexpr uint64_t kMaxFileSize = 0x100000000ULL;  // 4 GiB

void WarnUnreadable(const std::string& path, int error) {
    std::string line = "Warning: Can't open file: " + path;
    if (gSettings.debug) line += ". " + TrimRight(RemoveChars(SystemErrorText(error), "\r"));
    RaiseWarning(kWarnAttachmentNotRead, line);
}

bool OpenFilePart(const CMailBodyPart& part, CFile& file) {
    file = TakeHeldAttachment(part.m_filePath);
    return file.IsOpen() || file.OpenReadNoWait(part.m_filePath);
}

// Reads the file block by block and hands each block's base64 text to the sink, so memory
// stays two blocks whatever the file's size. Blocks are whole base64 lines, each with its
// line break, so their encodings put together are exactly that of the whole file. Files that report no size
// (pipes, /proc) are read to their end like any other.
void WriteFilePartBody(CMessageSink& sink, CMailBodyPart& part) {
    CFile file;
    uint64_t size = 0;
    if (!OpenFilePart(part, file) || !file.Size(size)) {
        WarnUnreadable(part.m_filePath, GetLastErrorNum());
        return;
    }
    if (size >= kMaxFileSize) {
        WarnUnreadable(part.m_filePath, ERR_NOT_ENOUGH_MEMORY);
        return;
    }
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[kAttachmentBlockBytes]);
    std::unique_ptr<char[]> text(
        new (std::nothrow) char[Base64EncodedLength(kAttachmentBlockBytes, false)]);
    if (!bytes || !text) {
        WarnUnreadable(part.m_filePath, ERR_NOT_ENOUGH_MEMORY);
        return;
    }
    uint64_t total = 0;
    for (;;) {
        // A stream is cut at the same bound as a file, so a run always ends.
        const size_t want = static_cast<size_t>(
            std::min<uint64_t>(kAttachmentBlockBytes, kMaxFileSize - 1 - total));
        size_t got = 0;
        if (!file.Read(bytes.get(), want, got)) {
            // What was sent stays sent; the part ends early and the run is warned.
            WarnUnreadable(part.m_filePath, GetLastErrorNum());
            return;
        }
        if (got == 0) break;
        Base64EncodeTo(bytes.get(), got, false, text.get());
        sink.Write(text.get(), Base64EncodedLength(got, false));
        total += got;
        if (got < want) break;
        if (total >= kMaxFileSize - 1) {
            char probe;
            size_t more = 0;
            if (file.Read(&probe, 1, more) && more > 0)
                WarnUnreadable(part.m_filePath, ERR_NOT_ENOUGH_MEMORY);
            break;
        }
    }
}

// The charset label of a file part's name parameters. A name that is UTF-8, as the
// system gives file names, is labelled UTF-8 whatever the message's charset: RFC 2231
// gives every parameter a charset of its own. Any other name is taken as in the
// message's charset, the root part's.
std::string FileNameCharset(const CMailBodyPart& part) {
    if (IsValidUtf8(part.m_fileName)) return "UTF-8";
    const CMailBodyPart* root = &part;
    while (root->m_parent) root = root->m_parent;
    return root->m_charset;
}

// How a file part's body reaches the sink: written, or only measured.
using FileBody = std::function<void(CMessageSink&, CMailBodyPart&)>;

// The one layout of the part tree, for writing and for measuring alike.
void WalkPartTree(CMessageSink& sink, CMailBodyPart& part, bool isRoot, const FileBody& fileBody) {
    if (!isRoot) sink.Write(BuildPartHeader(part));
    if (part.m_filePath.empty()) {
        sink.Write(BuildPartBody(part));
    } else {
        fileBody(sink, part);
    }
    for (auto& child : part.m_children) WalkPartTree(sink, *child, false, fileBody);
    if (part.ChildCount() > 0) sink.Write(BuildClosingBoundary(part));
}

// The header block goes to the sink in one write, before anything else.
void WalkMessage(CMailMessage& message, CMessageSink& sink, const FileBody& fileBody) {
    sink.Write(message.HeaderText() + "\r\n");
    if (message.m_root.ChildCount() == 0 && !message.m_mime) {
        sink.Write(message.m_root.m_text);
        return;
    }
    WalkPartTree(sink, message.m_root, true, fileBody);
}

// The length WriteFilePartBody writes for the part; none when only reading tells.
std::optional<uint64_t> FilePartLength(const CMailBodyPart& part) {
    const std::string& path = part.m_filePath;
    if (!IsRegularFile(path)) {
        // A pipe or device (held by the pre-check or not) is known only once read; a
        // missing file becomes an empty part.
        if (IsExistingFile(path)) return std::nullopt;
        return 0;
    }
    CFile file;
    uint64_t size = 0;
    // The writer warns about these and writes nothing.
    if (!file.OpenRead(path) || !file.Size(size)) return 0;
    if (!file.IsRegular()) return std::nullopt;
    if (size >= kMaxFileSize) return 0;
    if (size == 0) {
        // Some regular files report no size and still give bytes (/proc).
        char probe;
        size_t got = 0;
        if (!file.Read(&probe, 1, got)) return 0;
        if (got > 0) return std::nullopt;
        return 0;
    }
    return Base64EncodedLength(static_cast<size_t>(size), false);
}

class CMeasureSink : public CMessageSink {
public:
    void Write(const char* data, size_t length) override {
        size += length;
        const bool high = std::any_of(data, data + length,
                                      [](char c) { return static_cast<unsigned char>(c) > 127; });
        if (high) {
            measure.eightBit = true;
            if (writes == 0) measure.eightBitHeader = true;
        }
        ++writes;
    }
    using CMessageSink::Write;

    MessageMeasure measure;
    uint64_t size = 0;
    bool known = true;
    int writes = 0;
};

}  // namespace

std::string FilePartType(const std::string& type) {
    // RFC 2046 allows message/* and multipart/* only in 7bit, 8bit or binary, and a
    // file part is always base64: such a file travels as plain bytes.
    if (StartsWithNoCase(type, "message/") || StartsWithNoCase(type, "multipart/"))
        return "application/octet-stream";
    return type;
}

std::string BuildPartHeader(const CMailBodyPart& part) {
    const std::string parent = part.m_parent ? part.m_parent->m_boundary : std::string();
    const std::string& type = part.m_contentType;
    const bool hasChildren = part.ChildCount() > 0;
    std::string h;
    if (part.m_filePath.empty()) {
        h = "\r\n--" + parent + "\r\nContent-Type: " + type + ";\r\n\t";
        if (!hasChildren) {
            h += "charset=" + part.m_charset + "\r\n";
        } else if (part.m_quotedPrintable || !part.m_charset.empty()) {
            h += "charset=" + part.m_charset + ";\r\n\tboundary=\"" + part.m_boundary + "\"\r\n";
        } else {
            h += "boundary=\"" + part.m_boundary + "\"\r\n";
        }
        // A multipart may only be 7bit, 8bit or binary (RFC 2045 6.4).
        if (part.m_quotedPrintable && !hasChildren)
            h += "Content-Transfer-Encoding: quoted-printable\r\n";
    } else {
        const FileNameParams names = EncodeFileNameParams(part.m_fileName, FileNameCharset(part));
        h = "\r\n\r\n--" + parent + "\r\nContent-Type: " + FilePartType(type) + ";\r\n\t" +
            names.name;
        if (hasChildren) h += ";\r\n\tboundary=\"" + part.m_boundary + "\"";
        h += "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: ";
        h += part.m_inline ? "inline" : "attachment";
        h += ";\r\n\t" + names.filename + "\r\n";
    }
    if (!part.m_contentId.empty()) h += "Content-ID: <" + part.m_contentId + ">\r\n";
    if (!part.m_contentLocation.empty()) h += "Content-Location: " + part.m_contentLocation + "\r\n";
    h += "\r\n";
    return h;
}

std::string BuildPartBody(const CMailBodyPart& part) {
    return part.m_quotedPrintable ? QuotedPrintableEncode(part.m_text) : part.m_text;
}

std::string BuildClosingBoundary(const CMailBodyPart& part) {
    return "\r\n--" + part.m_boundary + "--";
}

void WritePartTree(CMessageSink& sink, CMailBodyPart& part, bool isRoot) {
    WalkPartTree(sink, part, isRoot, WriteFilePartBody);
}

void WriteMessageText(CMailMessage& message, CMessageSink& sink) {
    WalkMessage(message, sink, WriteFilePartBody);
}

MessageMeasure MeasureMessage(CMailMessage& message) {
    CMeasureSink sink;
    WalkMessage(message, sink, [&sink](CMessageSink&, CMailBodyPart& part) {
        const std::optional<uint64_t> length = FilePartLength(part);
        if (length) sink.size += *length;
        else sink.known = false;
    });
    if (sink.known) sink.measure.size = sink.size;
    return sink.measure;
}
