// Header generation: mailboxes, the subject line, the Date line, the header block and
// the header lines that come from the settings.
#include "mime/headers.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/text_util.h"
#include "core/product.h"
#include "core/settings.h"
#include "mime/address_idn.h"
#include "mime/encodings.h"
#include "mime/header_line.h"
#include "mime/message.h"
#include "mime/text_charset.h"
#include "platform/local_time.h"
#include "platform/uuid.h"

namespace {

// The line length RFC 5322 asks for; lines this program folds keep to it where they can.
constexpr size_t kFoldedLine = 78;

bool HasControlBytes(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Text a decoder would take for an encoded word must itself be encoded to read back.
bool LooksEncoded(const std::string& s) { return s.find("=?") != std::string::npos; }

std::string JoinWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += "\r\n ";
        out += w;
    }
    return out;
}

constexpr size_t kNamePiece = 70;

// A display name as encoded words, one to a line, the first after column characters;
// every line keeps within 78 characters.
std::vector<std::string> EncodeNameWords(const std::string& name, const std::string& charset,
                                         size_t column) {
    return EncodeWords(LabelBytes(name, charset), charset, WordUse::Phrase, kNamePiece, kNamePiece,
                       0, column < kFoldedLine ? kFoldedLine - column : 0);
}

// The content of a quoted string: outer quotes gone, quoted pairs resolved.
std::string Unquote(const std::string& s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

std::string StripOuterQuotes(std::string s) {
    if (!s.empty() && s.front() == '"') s.erase(0, 1);
    if (!s.empty() && s.back() == '"') s.pop_back();
    return s;
}

// Folds a plain subject line at spaces so that lines stay within 78 characters.
std::string FoldPlainSubject(const std::string& line) {
    std::vector<size_t> folds;
    size_t lineStart = 0;
    bool continuation = false;
    long lastSpace = -1;
    long firstSpace = -1;
    bool textAfterFirstSpace = false;  // kept as we go, so the scan stays linear
    for (size_t i = 10; i < line.size(); ++i) {
        size_t offset = i - lineStart;
        size_t limit = continuation ? 77 : 76;
        if (offset >= limit && lastSpace >= 0) {
            const bool onlySpaces = line[i] == ' ' && !textAfterFirstSpace;
            if (!onlySpaces) {
                size_t fold = static_cast<size_t>(lastSpace);
                folds.push_back(fold);
                lineStart = fold;
                continuation = true;
                lastSpace = firstSpace = -1;
                textAfterFirstSpace = false;
                i = fold;  // scanning resumes just after the space that opens the line
                continue;
            }
        }
        if (line[i] == ' ') {
            if (firstSpace < 0) firstSpace = static_cast<long>(i);
            lastSpace = static_cast<long>(i);
        } else if (firstSpace >= 0) {
            textAfterFirstSpace = true;
        }
    }
    if (folds.empty()) return line;
    std::string out;
    out.reserve(line.size() + folds.size() * 2);
    size_t from = 0;
    for (size_t f : folds) {
        out.append(line, from, f - from);
        out += "\r\n";
        from = f;
    }
    out.append(line, from, std::string::npos);
    return out;
}

// The subject line folded at spaces, when the subject can go out as it is: printable
// US-ASCII that does not look like an encoded word.
bool FoldsPlain(const std::string& subject, std::string& folded) {
    if (HasHighBytes(subject) || HasControlBytes(subject) || LooksEncoded(subject)) return false;
    folded = FoldPlainSubject("Subject: " + subject);
    // A word too long to fold at spaces goes out as encoded words instead.
    return LinesWithin(folded);
}

// The mailboxes of a To or Cc line after its "To: ", one to a line.
std::string JoinMailboxes(const std::vector<std::unique_ptr<CMailAddress>>& list,
                          const std::string& charset, size_t column) {
    std::string out;
    for (const auto& address : list) {
        if (!out.empty()) out += ",\r\n\t";
        out += address->Format(true, charset, out.empty() ? column : 1);
    }
    return out;
}

}  // namespace

std::string CMailAddress::Format(bool encode, const std::string& charset, size_t column) const {
    const std::string address = HeaderAddressOf(m_address);
    if (m_name.empty()) return address;
    const std::string angle = "<" + address + ">";
    if (!encode) return m_name + " " + angle;
    if (!NameNeedsEncoding(m_name)) {
        const bool comma = m_name.find(',') != std::string::npos;
        return (comma ? "\"" + StripOuterQuotes(m_name) + "\"" : m_name) + " " + angle;
    }
    const std::vector<std::string> words = EncodeNameWords(Unquote(m_name), charset, column);
    // The address follows the last word on its line while the line, with the comma of
    // a list, stays within 78 characters; else it takes a line of its own.
    const size_t last = (words.size() == 1 ? column : 1) + words.back().size();
    const bool sameLine = last + 1 + angle.size() + 1 <= kFoldedLine;
    return JoinWords(words) + (sameLine ? " " : "\r\n ") + angle;
}

bool NameNeedsEncoding(const std::string& name) {
    return HasHighBytes(name) || HasControlBytes(name) || LooksEncoded(name) ||
           name.size() > kMaxLine / 2;
}

bool SubjectNeedsEncoding(const std::string& subject) {
    std::string folded;
    return !FoldsPlain(subject, folded);
}

std::string SubjectLine(const std::string& subject, const std::string& charset) {
    std::string folded;
    if (FoldsPlain(subject, folded)) return folded;

    // Every piece holds at least one byte, whatever the charset label's length.
    const long pieceSize = (69 - static_cast<long>(charset.size())) / 3;
    const size_t lastSize = static_cast<size_t>(std::max(pieceSize, 1L));
    const size_t firstSize = static_cast<size_t>(std::max(pieceSize - 9, 1L));
    const size_t furtherSize = static_cast<size_t>(std::max(pieceSize - 1, 1L));
    return "Subject: " + JoinWords(EncodeWords(LabelBytes(subject, charset), charset,
                                               WordUse::Text, firstSize, furtherSize, lastSize));
}

std::string FormatDateValue(const struct tm& t, long gmtOffsetSeconds) {
    long bias = -gmtOffsetSeconds / 60;  // minutes, UTC minus local time
    long magnitude = std::labs(bias);
    // The sign comes from the bias itself, so zones less than an hour west of UTC
    // still read as west.
    std::string zone = StrFormat("%c%02ld%02ld", bias > 0 ? '-' : '+', magnitude / 60,
                                 magnitude % 60);
    return StrFormat("%s, %d %s %04d %02d:%02d:%02d %s", DayAbbrev(t), t.tm_mday, MonthAbbrev(t),
                     t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, zone.c_str());
}

std::string CurrentDateLine() {
    struct tm now = LocalNow();
    return "Date: " + FormatDateValue(now, UtcOffsetSeconds(now));
}

std::string CMailMessage::DateHeader() { return CurrentDateLine(); }

std::string NewMessageIdLine(const std::string& address) {
    const std::string uuid = NewUuidText();
    if (uuid.empty()) return std::string();
    const size_t at = address.find('@');
    const std::string domain = at == std::string::npos ? kMessageIdDomain : address.substr(at);
    return "Message-ID: <" + ToUpperAscii(RemoveChars(uuid, "-")) + domain + ">";
}

bool ReplacesGeneratedLine(const std::vector<std::string>& lines, const std::string& name) {
    // A shorter Date value is no date: the generated line stays beside it.
    const size_t shortest = EqualsNoCase(name, "Date") ? 20 : 1;
    const std::string prefix = name + ":";
    for (const std::string& line : lines)
        if (StartsWithNoCase(line, prefix) && Trim(line.substr(prefix.size())).size() >= shortest)
            return true;
    return false;
}

std::string CMailMessage::HeaderText() {
    const std::string& charset = m_root.m_charset;
    std::string h;
    if (!ReplacesGeneratedLine(m_headerLines, "From"))
        h += "From: " + m_from.Format(true, charset, 6) + "\r\n";
    std::string to = JoinMailboxes(m_to, charset, 4);
    if (!to.empty()) h += "To: " + to + "\r\n";
    std::string cc = JoinMailboxes(m_cc, charset, 4);
    if (!cc.empty()) h += "Cc: " + cc + "\r\n";
    h += SubjectLine(m_subject, charset);
    if (!m_mailer.empty()) h += "\r\nX-Mailer: " + m_mailer;
    h += "\r\n";
    if (!m_mime) {
        h += "Content-Type: " + m_root.m_contentType + ";\r\n\tcharset=" + charset + "\r\n";
    } else if (m_root.ChildCount() == 0) {
        h += "MIME-Version: 1.0\r\nContent-Type: " + m_root.m_contentType + "\r\n";
    } else {
        h += "MIME-Version: 1.0\r\nContent-Type: " + m_root.m_contentType +
             ";\r\n\tboundary=\"" + m_root.m_boundary + "\"\r\n";
    }
    if (!m_replyTo.m_address.empty())
        h += "Reply-To: " + m_replyTo.Format(true, charset, 10) + "\r\n";
    if (!ReplacesGeneratedLine(m_headerLines, "Date")) {
        if (m_dateLine.empty()) m_dateLine = DateHeader();
        h += m_dateLine + "\r\n";
    }
    for (const std::string& line : m_headerLines) h += line + "\r\n";
    return h;
}

void AddStandardHeaderLines(CMailMessage& message) {
    const RunSettings& s = gSettings;
    if (!s.noMessageId) {
        if (!s.messageId.empty()) {
            message.AddHeaderLine("Message-ID: <" + s.messageId + ">");
        } else {
            const std::string line = NewMessageIdLine(HeaderAddressOf(message.m_from.m_address));
            if (!line.empty()) message.AddHeaderLine(line);
        }
    }
    if (s.confirmReading) {
        CMailAddress who(s.replyToAddress.empty() ? s.fromAddress : s.replyToAddress);
        const std::string address = HeaderAddressOf(who.m_address);
        message.AddHeaderLine("X-Confirm-Reading-To: " + address);
        message.AddHeaderLine("Disposition-Notification-To: " + address);
    }
    if (!s.comment.empty()) message.AddHeaderLine("Comments: " + s.comment);
    if (!s.organization.empty()) message.AddHeaderLine("Organization: " + s.organization);
    if (!s.precedence.empty()) message.AddHeaderLine("Precedence: " + s.precedence);
    static const char* const kPriority[] = {nullptr, "X-Priority: 1 (highest)",
                                            "X-Priority: 2 (high)", "X-Priority: 3 (normal)",
                                            "X-Priority: 4 (low)", "X-Priority: 5 (lowest)"};
    if (s.priority >= 1 && s.priority <= 5) message.AddHeaderLine(kPriority[s.priority]);
    for (const std::string& line : s.customHeaders) message.AddHeaderLine(line);
}
