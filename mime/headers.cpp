// Header generation: mailboxes, the subject line, the Date line, the header block and
// the header lines that come from the settings.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "app/product.h"
#include "app/settings.h"
#include "app/text_util.h"
#include "mime/encodings.h"
#include "mime/message.h"
#include "platform/local_time.h"
#include "platform/uuid.h"

namespace {

constexpr size_t kNamePiece = 70;

bool IsUtf8Charset(const std::string& charset) {
    return EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8");
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Moves a cut inside a UTF-8 character back to the character's start; when that would
// leave the piece empty (a piece smaller than one character), forward past it instead.
size_t CharacterCut(const std::string& s, size_t start, size_t cut, bool utf8) {
    if (!utf8 || cut >= s.size()) return cut;
    size_t back = cut;
    while (back > start && IsContinuationByte(s[back])) --back;
    if (back > start) return back;
    size_t forward = cut;
    while (forward < s.size() && IsContinuationByte(s[forward])) ++forward;
    return forward;
}

bool HasHighBytes(const std::string& s) {
    for (unsigned char c : s)
        if (c > 0x7F) return true;
    return false;
}

// A display name as a run of encoded words (or the name itself when it is plain).
// Adjacent encoded words get a space between them so that decoders join them again.
std::string EncodeNamePieces(const std::string& name, const std::string& charset) {
    const bool encode = HasHighBytes(name);
    if (!encode) return name;
    const bool utf8 = IsUtf8Charset(charset);
    std::string out;
    size_t pos = 0;
    while (pos < name.size()) {
        size_t cut = name.size() - pos > kNamePiece
                         ? CharacterCut(name, pos, pos + kNamePiece, utf8)
                         : name.size();
        if (!out.empty()) out += ' ';
        // Once the name needs encoding every piece is encoded: a plain piece glued to
        // an encoded word would not decode back to the name.
        out += EncodeWord(name.substr(pos, cut - pos), charset, true);
        pos = cut;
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
    for (size_t i = 10; i < line.size(); ++i) {
        size_t offset = i - lineStart;
        size_t limit = continuation ? 77 : 76;
        if (offset >= limit && lastSpace >= 0) {
            bool onlySpaces = line[i] == ' ';
            for (long k = firstSpace; onlySpaces && k < static_cast<long>(i); ++k)
                onlySpaces = line[static_cast<size_t>(k)] == ' ';
            if (!onlySpaces) {
                size_t fold = static_cast<size_t>(lastSpace);
                folds.push_back(fold);
                lineStart = fold;
                continuation = true;
                lastSpace = firstSpace = -1;
                i = fold;  // scanning resumes just after the space that opens the line
                continue;
            }
        }
        if (line[i] == ' ') {
            if (firstSpace < 0) firstSpace = static_cast<long>(i);
            lastSpace = static_cast<long>(i);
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

std::string JoinMailboxes(const std::vector<std::unique_ptr<CMailAddress>>& list,
                          const std::string& charset) {
    std::string out;
    for (const auto& address : list) {
        if (!out.empty()) out += ",\r\n\t";
        out += address->Format(true, charset);
    }
    return out;
}

}  // namespace

std::string CMailAddress::Format(bool encode, const std::string& charset) const {
    if (m_name.empty()) return m_address;
    std::string name = m_name;
    if (encode) {
        std::string encoded = EncodeNamePieces(name, charset);
        if (encoded != name) {
            if (name.front() == '"' || name.back() == '"')
                encoded = EncodeNamePieces(StripOuterQuotes(name), charset);
            name = encoded;
        } else if (name.find(',') != std::string::npos) {
            name = "\"" + StripOuterQuotes(name) + "\"";
        }
    }
    return name + " <" + m_address + ">";
}

std::string SubjectLine(const std::string& subject, const std::string& charset) {
    std::string line = "Subject: ";
    if (!HasHighBytes(subject)) return FoldPlainSubject(line + subject);

    // Every piece holds at least one byte, whatever the charset label's length.
    const long pieceSize = (69 - static_cast<long>(charset.size())) / 3;
    const size_t threshold = static_cast<size_t>(std::max(pieceSize, 1L));
    const size_t firstSize = static_cast<size_t>(std::max(pieceSize - 9, 1L));
    const size_t furtherSize = static_cast<size_t>(std::max(pieceSize - 1, 1L));
    const bool utf8 = IsUtf8Charset(charset);

    size_t pos = 0;
    bool first = true;
    while (subject.size() - pos > threshold) {
        size_t cut = CharacterCut(subject, pos, pos + (first ? firstSize : furtherSize), utf8);
        line += EncodeWord(subject.substr(pos, cut - pos), charset, true);
        pos = cut;
        first = false;
        if (pos < subject.size()) line += "\r\n ";
    }
    if (pos < subject.size()) line += EncodeWord(subject.substr(pos), charset, true);
    return line;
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

std::string CMailMessage::DateHeader() {
    struct tm now = LocalNow();
    return "Date: " + FormatDateValue(now, now.tm_gmtoff);
}

std::string CMailMessage::HeaderText() {
    const std::string& charset = m_root.m_charset;
    std::string h;
    h += "From: " + m_from.Format(true, charset) + "\r\n";
    std::string to = JoinMailboxes(m_to, charset);
    if (!to.empty()) h += "To: " + to + "\r\n";
    std::string cc = JoinMailboxes(m_cc, charset);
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
    if (!m_replyTo.m_address.empty()) h += "Reply-To: " + m_replyTo.Format(true, charset) + "\r\n";
    bool customDate = false;
    for (const std::string& line : m_headerLines)
        if (line.size() > 25 && line.compare(0, 6, "Date: ") == 0) customDate = true;
    if (!customDate) h += DateHeader() + "\r\n";
    for (const std::string& line : m_headerLines) h += line + "\r\n";
    return h;
}

void AddStandardHeaderLines(CMailMessage& message) {
    const RunSettings& s = gSettings;
    if (!s.noMessageId) {
        if (!s.messageId.empty()) {
            message.AddHeaderLine("Message-ID: <" + s.messageId + ">");
        } else {
            std::string uuid = NewUuidText();
            if (!uuid.empty()) {
                const std::string& from = message.m_from.m_address;
                size_t at = from.find('@');
                std::string domain = at == std::string::npos ? kMessageIdDomain : from.substr(at);
                message.AddHeaderLine("Message-ID: <" + ToUpperAscii(RemoveChars(uuid, "-")) +
                                      domain + ">");
            }
        }
    }
    if (s.confirmReading) {
        CMailAddress who(s.replyToAddress.empty() ? s.fromAddress : s.replyToAddress);
        message.AddHeaderLine("X-Confirm-Reading-To: " + who.m_address);
        message.AddHeaderLine("Disposition-Notification-To: " + who.m_address);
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
