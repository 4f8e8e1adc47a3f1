#include "mime/compose.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <new>

#include "base/text_util.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/product.h"
#include "core/settings.h"
#include "mime/attachments.h"
#include "mime/emoticons.h"
#include "mime/encodings.h"
#include "mime/header_line.h"
#include "mime/headers.h"
#include "mime/test_page.h"
#include "mime/text_charset.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/uuid.h"

namespace {

constexpr size_t kMaxImageValue = 1039;

void FileError(const std::string& path, int level) {
    gSettings.ErrorLevel = level;
    PrintError(FileErrorLine(path, GetLastErrorNum()));
}

void SetSenderAndMailer(CMailMessage& message) {
    const RunSettings& s = gSettings;
    message.m_from = s.fromName.empty() ? CMailAddress(s.fromAddress)
                                        : CMailAddress(s.fromName, s.fromAddress);
    message.m_replyTo = s.replyToName.empty() ? CMailAddress(s.replyToAddress)
                                              : CMailAddress(s.replyToName, s.replyToAddress);
    message.m_mailer = s.noXMailer ? std::string() : MailerText();
    if (!s.envelopeFrom.empty()) message.m_envelopeFrom = EnvelopeSenderOf(s.envelopeFrom, s.fromAddress);
}

// The text in the message's charset (mime/text_charset.h); false, with the refusal
// reported and exit code 34 set, when it cannot be written in it.
bool InLabelCharset(const std::string& text, const std::string& what, std::string& out) {
    RunSettings& s = gSettings;
    LabelText result = ToLabelCharset(text, s.charset);
    if (result.status == TextInLabel::AsIs || result.status == TextInLabel::Converted) {
        out = std::move(result.bytes);
        return true;
    }
    s.ErrorLevel = kExitTextNotConvertible;
    PrintError("Error: " + what + " cannot be converted to " + s.charset + ": " +
               NotConvertibleReason(result));
    return false;
}

// The subject and the display names that go out as encoded words are written in the
// message's charset when the header is; here they are only tried, so that a text the
// charset cannot hold stops the run before anything is sent or saved.
bool HeaderTextsConvert(const CMailMessage& message) {
    std::string ignored;
    if (SubjectNeedsEncoding(message.m_subject) &&
        !InLabelCharset(message.m_subject, "the subject", ignored))
        return false;
    auto nameConverts = [&](const CMailAddress& mailbox) {
        return !NameNeedsEncoding(mailbox.m_name) ||
               InLabelCharset(mailbox.m_name, "the display name of " + mailbox.m_address, ignored);
    };
    if (!nameConverts(message.m_from)) return false;
    if (!message.m_replyTo.m_address.empty() && !nameConverts(message.m_replyTo)) return false;
    for (const auto* list : {&message.m_to, &message.m_cc})
        for (const auto& mailbox : *list)
            if (!nameConverts(*mailbox)) return false;
    return true;
}

// -EMOJI: emoticons become emoji (UTF-8) in a text the user wrote; HTML keeps its
// markup, only its text is converted.
std::string WithEmoji(const std::string& text, bool html) {
    if (!gSettings.emoji) return text;
    return html ? ConvertEmoticonsInHtml(text) : ConvertEmoticons(text);
}

void FinishMessage(CMailMessage& message) {
    AddStandardHeaderLines(message);
    if (!gSettings.attachments.empty()) AttachFiles(message, gSettings.attachments);
}

// body: the -BODY text in the message's charset.
void ComposeFromText(CMailMessage& message, const std::string& body) {
    RunSettings& s = gSettings;
    if (!body.empty()) {
        if (s.html) {
            message.SetMime(1);
            message.AddHtml(body);
        } else {
            message.SetPlainText(body);
            if (s.attachments.empty() && !s.mime &&
                (HasHighBytes(body) || !LinesWithin(message.m_root.m_text))) {
                std::string encoded = QuotedPrintableEncode(message.m_root.m_text);
                message.AddHeaderLine("Content-Transfer-Encoding: quoted-printable");
                message.AddHeaderLine("MIME-Version: 1.0");
                message.SetPlainText(encoded);
            }
        }
    }
    FinishMessage(message);
}

// The file identity decides duplicates, so two names of one file embed it once and two
// different files whose names differ only in case both travel.
bool LocateImage(const std::string& value, std::string& path, FileIdentity& id) {
    const RunSettings& s = gSettings;
    const std::string candidates[] = {value, s.htmlDir + value, s.programDir + value,
                                      s.workingDir + value};
    for (const std::string& c : candidates) {
        if (!IsExistingFile(c) || !IdentityOf(c, id)) continue;
        path = c;
        return true;
    }
    // The first candidate's reason is the one the user can act on.
    IsExistingFile(value);
    return false;
}

CMailBodyPart TextPart(const std::string& text, const std::string& type) {
    CMailBodyPart part;
    part.SetText(text);
    part.m_contentType = type;
    part.m_charset = gSettings.charset;
    return part;
}

CMailBodyPart ContainerPart(const std::string& type, bool plainHeader) {
    CMailBodyPart part;
    part.m_contentType = type;
    if (plainHeader) {
        part.m_charset.clear();
        part.m_quotedPrintable = 0;
    } else {
        part.m_charset = gSettings.charset;
    }
    return part;
}

void AddImageParts(CMailBodyPart& related, const HtmlImageScan& scan) {
    for (size_t i = 0; i < scan.paths.size(); ++i) {
        if (scan.duplicate[i]) continue;
        CMailBodyPart image;
        image.SetupFilePart(scan.paths[i]);
        image.SetContentId(scan.contentIds[i]);
        image.m_contentType = LookupContentType(scan.paths[i], "image/gif");
        image.SetInline(1);
        related.AddChild(image);
    }
}

// scan.document and body are in the message's charset.
void BuildNewStyle(CMailMessage& message, const HtmlImageScan& scan, const std::string& body) {
    const RunSettings& s = gSettings;
    const std::string& html = scan.document;
    const bool images = !scan.paths.empty();
    if (!images && body.empty()) {
        message.AddHtml(html);
        return;
    }
    CMailBodyPart alternative = ContainerPart("multipart/alternative", true);
    if (!body.empty()) {
        alternative.AddChild(TextPart(body, "text/plain"));
        alternative.AddChild(TextPart(html, "text/html"));
    }
    if (!images) {
        message.AddPart(alternative);
        return;
    }
    CMailBodyPart related = ContainerPart("multipart/related", true);
    if (body.empty()) related.AddChild(TextPart(html, "text/html"));
    else related.AddChild(alternative);
    message.SetCharset(s.charset);
    AddImageParts(related, scan);
    message.AddPart(related);
}

// scan.document and body are in the message's charset.
void BuildOldStyle(CMailMessage& message, const HtmlImageScan& scan, const std::string& body) {
    const RunSettings& s = gSettings;
    CMailBodyPart related = ContainerPart("multipart/related", false);
    CMailBodyPart alternative = ContainerPart("multipart/alternative", false);
    alternative.AddChild(TextPart(scan.document, "text/html"));
    if (!body.empty()) alternative.AddChild(TextPart(body, "text/plain"));
    related.AddChild(alternative);
    message.SetCharset(s.charset);
    AddImageParts(related, scan);
    message.AddPart(related);
    message.PartAt(message.m_root.ChildCount() - 1).SetContentLocation("http://localhost");
}

// body: the -BODY text in the message's charset.
void ComposeFromHtmlFile(CMailMessage& message, const std::string& body) {
    RunSettings& s = gSettings;
    message.SetMime(1);

    const std::string& path = s.htmlFile;
    if (!IsExistingFile(path)) return FileError(path, kExitFileNotOpened);
    CFile file;
    if (!file.OpenRead(path)) return FileError(path, kExitFileNotOpened);
    uint64_t size = 0;
    if (!file.Size(size)) return FileError(path, kExitFileNotRead);
    std::string document;
    try {
        if (size > 0xFFFFFFFFULL) throw std::bad_alloc();
        document.resize(size);
    } catch (const std::bad_alloc&) {
        s.ErrorLevel = kExitFileTooBig;
        PrintNotice(StrFormat("File: %s too big to fit in memory", path.c_str()));
        return;
    }
    size_t got = 0;
    if (!file.Read(document.data(), document.size(), got)) return FileError(path, kExitFileNotRead);
    file.Close();
    document.resize(got);
    // The document ends at its first zero byte.
    size_t zero = document.find('\0');
    if (zero != std::string::npos) document.resize(zero);

    s.htmlDir = DirectoryOf(path);
    if (s.htmlDir.empty()) s.htmlDir = std::string(".") + kPathSeparator;

    // Pictures are found by the names the document gives, so the document is converted
    // into the message's charset only after the scan, and after the emoticons, which
    // come as UTF-8.
    HtmlImageScan scan = ScanHtmlImages(document);
    if (!s.oldStyle) scan.document = WithEmoji(scan.document, true);
    if (!InLabelCharset(scan.document, "the HTML file " + path, scan.document)) return;
    if (s.oldStyle) BuildOldStyle(message, scan, body);
    else BuildNewStyle(message, scan, body);
    FinishMessage(message);
}

}  // namespace

std::string NewContentId() {
    std::string uuid = NewUuidText();
    return RemoveChars(uuid, "-") + "_kvtr";
}

HtmlImageScan ScanHtmlImages(const std::string& document) {
    RunSettings& s = gSettings;
    HtmlImageScan result;
    // All searching happens in a lower-cased copy that never changes. Values are blanked
    // in a copy of the same length, and the "cid:" references, which are longer than
    // what they replace, are put in once at the end, so the scan stays linear.
    std::string d = document;
    std::string search = ToLowerAscii(document);
    for (char& c : search) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        else if (c == '/') c = '\\';
    }
    struct Edit {
        size_t start, length;
        std::string text;
    };
    std::vector<Edit> edits;
    std::map<FileIdentity, size_t> firstOf;  // each file's first entry in the lists
    std::string nextId = NewContentId();

    auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) d[k] = ' ';
    };
    // Whether what occurs in the search copy at or after from, starting no later than limit.
    auto occursBy = [&](const char* what, size_t from, size_t limit) {
        const size_t length = std::strlen(what);
        const size_t end = std::min(search.size(), limit + length);
        return from < end && std::string_view(search).substr(from, end - from).find(what) !=
                                 std::string_view::npos;
    };

    size_t at = search.find("<img");
    while (at != std::string::npos) {
        const size_t i = at;
        const size_t e = search.find('>', i);
        const size_t k = search.find("src", i);
        const size_t q = k == std::string::npos ? std::string::npos : search.find('=', k);
        if (e == std::string::npos || k == std::string::npos || q == std::string::npos || e < k ||
            e < q) {
            RaiseWarning(kWarnBadImageTag, "Warning: Bad IMG tag, image skipped");
            at = search.find("<img", i + 1);
            continue;
        }
        at = search.find("<img", e);

        const bool localFile = occursBy("file:", i, e);
        if (!localFile && e > 0 && occursBy(":\\\\", i, e - 1)) continue;

        size_t v = q + 1;
        while (v < search.size() && search[v] == ' ') ++v;
        size_t valueStart, valueEnd, regionEnd;
        if (v < search.size() && (search[v] == '"' || search[v] == '\'')) {
            valueStart = v + 1;
            valueEnd = search.find_first_of("\"'", valueStart);
            if (valueEnd == std::string::npos) continue;  // unterminated: left alone
            regionEnd = valueEnd + 1;
        } else {
            valueStart = v;
            valueEnd = search.find_first_of("> ", valueStart);
            if (valueEnd == std::string::npos) valueEnd = search.size();
            regionEnd = valueEnd;
        }
        std::string value = d.substr(valueStart,
                                     std::min(valueEnd - valueStart, kMaxImageValue));
        blank(v, regionEnd);

        if (StartsWithNoCase(value, "file:")) {
            value = PathOfFileAddress(value.substr(5));
        }
        if (value.empty()) continue;

        std::string path;
        FileIdentity id;
        if (!LocateImage(value, path, id)) {
            std::string line = "Warning: Can't open image file: " + value;
            if (s.debug)
                line += ". " + TrimRight(RemoveChars(SystemErrorText(GetLastErrorNum()), "\r"));
            RaiseWarning(kWarnImageNotOpened, line);
            continue;
        }

        std::string cid;
        auto seen = firstOf.find(id);
        const bool duplicate = seen != firstOf.end();
        if (duplicate) {
            cid = result.contentIds[seen->second];
        } else {
            cid = nextId;
            nextId = NewContentId();
            firstOf.emplace(id, result.paths.size());
        }
        result.paths.push_back(path);
        result.contentIds.push_back(cid);
        result.duplicate.push_back(duplicate);

        const size_t regionStart = q + 1;
        const size_t regionLength = regionEnd - regionStart;
        edits.push_back({regionStart, regionLength,
                         "\"cid:" + cid + "\"" + std::string(regionLength - 1, ' ')});
    }
    std::string& out = result.document;
    out.reserve(d.size() + edits.size() * 42);
    size_t from = 0;
    for (const Edit& edit : edits) {
        out.append(d, from, edit.start - from);
        out += edit.text;
        from = edit.start + edit.length;
    }
    out.append(d, from, std::string::npos);
    return result;
}

std::unique_ptr<CMailMessage> ComposeMessage() {
    RunSettings& s = gSettings;
    // The test page is ours, not the user's: it gets no emoji.
    if (s.testHtml) {
        s.body = BuildTestHtml();
        s.html = 1;
    }
    const std::string typed = s.testHtml ? s.body : WithEmoji(s.body, s.html);
    auto message = std::make_unique<CMailMessage>();
    message->SetMime(s.mime);
    message->SetCharset(s.charset);

    NormalizeAddressList(s.toList);
    NormalizeAddressList(s.ccList);
    NormalizeAddressList(s.bccList);
    if (!s.toList.empty()) message->AddRecipientList(s.toList, kRecipientTo);
    if (!s.ccList.empty()) message->AddRecipientList(s.ccList, kRecipientCc);
    if (!s.bccList.empty()) message->AddRecipientList(s.bccList, kRecipientBcc);

    if (!s.subject.empty()) message->m_subject = WithEmoji(s.subject, false);
    SetSenderAndMailer(*message);

    // Texts the message's charset cannot hold stop the run here, before any file is read.
    std::string body;
    if (!HeaderTextsConvert(*message) || !InLabelCharset(typed, "the message text", body))
        return message;

    if (!s.htmlFile.empty()) ComposeFromHtmlFile(*message, body);
    else ComposeFromText(*message, body);
    // A multipart needs at least one part; a MIME message without any gets an empty text.
    if (s.ErrorLevel == 0 && message->m_mime && message->m_root.ChildCount() == 0)
        message->SetPlainText(std::string());
    return message;
}
