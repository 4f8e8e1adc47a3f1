#include "mime/header_block.h"

#include <algorithm>
#include <string_view>

#include "base/text_util.h"
#include "mime/header_line.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "name:" with a name of printable US-ASCII other than the colon; blanks before the
// colon are the obsolete form, still read.
bool IsFieldLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && line[i] > 0x20 && line[i] < 0x7F && line[i] != ':') ++i;
    if (i == 0) return false;
    while (i < line.size() && IsBlank(line[i])) ++i;
    return i < line.size() && line[i] == ':';
}

// ---- the address list -------------------------------------------------------------

enum class Tok { Word, Quoted, Special };

struct Token {
    Tok kind;
    std::string text;
};

// The tokens of RFC 5322's lexical level: comments and blanks separate tokens and are
// dropped; quoted strings and domain literals are single words, kept as written.
std::vector<Token> Tokens(const std::string& value) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = value.size();
    while (i < n) {
        const char c = value[i];
        if (IsSpaceByte(c)) {
            ++i;
        } else if (c == '(') {
            int depth = 0;
            for (; i < n; ++i) {
                if (value[i] == '\\') ++i;
                else if (value[i] == '(') ++depth;
                else if (value[i] == ')' && --depth == 0) break;
            }
            ++i;
        } else if (c == '"' || c == '[') {
            const char close = c == '"' ? '"' : ']';
            const size_t start = i++;
            for (; i < n && value[i] != close; ++i)
                if (value[i] == '\\') ++i;
            i = std::min(i + 1, n);
            out.push_back({c == '"' ? Tok::Quoted : Tok::Word, value.substr(start, i - start)});
        } else if (std::string("<>,:;@.").find(c) != std::string::npos) {
            out.push_back({Tok::Special, std::string(1, c)});
            ++i;
        } else {
            const size_t start = i;
            while (i < n && !IsSpaceByte(value[i]) &&
                   std::string("()\"[<>,:;@.").find(value[i]) == std::string::npos)
                ++i;
            out.push_back({Tok::Word, value.substr(start, i - start)});
        }
    }
    return out;
}

bool IsSpecial(const Token& t, char c) { return t.kind == Tok::Special && t.text[0] == c; }

// The address of a mailbox from its tokens: words joined by single dots, then at most
// one "@" and a domain of words joined by dots. "" when the tokens are not one.
std::string MailboxAddressOf(const std::vector<Token>& tokens) {
    std::string out;
    bool wantWord = true;
    bool domain = false;
    for (const Token& t : tokens) {
        if (wantWord) {
            if (t.kind == Tok::Special) return std::string();
            if (domain && t.kind == Tok::Quoted) return std::string();
            out += t.text;
            wantWord = false;
        } else if (IsSpecial(t, '.') || (!domain && IsSpecial(t, '@'))) {
            domain = domain || t.text[0] == '@';
            out += t.text;
            wantWord = true;
        } else {
            return std::string();
        }
    }
    return wantWord ? std::string() : out;
}

std::string JoinTokens(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        const bool joined = out.empty() || out.back() == '.' || out.back() == '@';
        if (!joined && t.kind != Tok::Special) out += ' ';
        out += t.text;
    }
    return out;
}

}  // namespace

std::optional<HeaderBlockSplit> CHeaderBlockScan::Next(const std::string& text, bool complete) {
    for (;;) {
        const size_t eol = text.find("\r\n", m_pos);
        if (eol == std::string::npos) {
            if (!complete) return std::nullopt;
            m_split.end = m_split.body = m_pos;
            return m_split;
        }
        const std::string_view line(text.data() + m_pos, eol - m_pos);
        if (line.empty()) {
            m_split.end = m_pos;
            m_split.body = eol + 2;
            return m_split;
        }
        if (m_first && line.substr(0, 5) == "From " && !IsFieldLine(line)) {
            m_split.begin = eol + 2;
        } else if (!(IsFieldLine(line) || (IsBlank(line[0]) && !m_first))) {
            m_split.end = m_split.body = m_pos;
            return m_split;
        }
        m_first = false;
        m_pos = eol + 2;
    }
}

std::optional<HeaderBlockSplit> SplitHeaderBlock(const std::string& text, bool complete) {
    return CHeaderBlockScan().Next(text, complete);
}

std::vector<std::string> HeaderFields(const std::string& block) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t eol = block.find("\r\n", pos);
        if (eol == std::string::npos) eol = block.size();
        const std::string line = block.substr(pos, eol - pos);
        if (!fields.empty() && !line.empty() && IsBlank(line[0]))
            fields.back() += "\r\n" + line;
        else
            fields.push_back(line);
        pos = eol + 2;
    }
    return fields;
}

std::string FieldName(const std::string& field) {
    const size_t colon = field.find(':');
    std::string name = field.substr(0, colon);
    while (!name.empty() && IsBlank(name.back())) name.pop_back();
    return name;
}

std::string FieldValue(const std::string& field) {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return std::string();
    return RemoveChars(field.substr(colon + 1), "\r\n");
}

AddressList ReadAddressList(const std::string& value) {
    AddressList list;
    const std::vector<Token> tokens = Tokens(value);
    std::vector<Token> plain;  // a mailbox without angle brackets, or a display name
    std::vector<Token> angle;  // what the angle brackets hold
    bool inAngle = false;
    bool hadAngle = false;
    bool inGroup = false;
    auto finish = [&] {
        if (hadAngle) {
            // An obsolete source route ("<@relay:user@host>") goes before the colon.
            auto colon = std::find_if(angle.rbegin(), angle.rend(),
                                      [](const Token& t) { return IsSpecial(t, ':'); });
            const std::vector<Token> mailbox(colon.base(), angle.end());
            const std::string address = MailboxAddressOf(mailbox);
            if (!address.empty()) list.addresses.push_back(address);
            else if (!mailbox.empty())
                list.unreadable.push_back(JoinTokens(plain) + " <" + JoinTokens(angle) + ">");
        } else if (!plain.empty()) {
            const std::string address = MailboxAddressOf(plain);
            if (!address.empty()) list.addresses.push_back(address);
            else list.unreadable.push_back(JoinTokens(plain));
        }
        plain.clear();
        angle.clear();
        hadAngle = false;
    };
    for (const Token& t : tokens) {
        if (inAngle) {
            if (IsSpecial(t, '>')) inAngle = false;
            else angle.push_back(t);
        } else if (IsSpecial(t, '<')) {
            inAngle = hadAngle = true;
            angle.clear();
        } else if (IsSpecial(t, ',')) {
            finish();
        } else if (IsSpecial(t, ':') && !inGroup && !hadAngle) {
            // The group's display name; its mailboxes follow up to the ";".
            plain.clear();
            inGroup = true;
        } else if (IsSpecial(t, ';')) {
            finish();
            inGroup = false;
        } else if (!hadAngle) {
            plain.push_back(t);
        }
    }
    finish();
    return list;
}

RewrittenHeader RewriteHeaderBlock(const std::string& block, const AddedFields& added) {
    RewrittenHeader out;
    bool hasFrom = false, hasDate = false, hasMessageId = false;
    auto collect = [&](const std::string& field) {
        const AddressList list = ReadAddressList(FieldValue(field));
        for (const std::string& a : list.addresses)
            if (std::find(out.recipients.addresses.begin(), out.recipients.addresses.end(), a) ==
                out.recipients.addresses.end())
                out.recipients.addresses.push_back(a);
        out.recipients.unreadable.insert(out.recipients.unreadable.end(), list.unreadable.begin(),
                                         list.unreadable.end());
    };
    for (const std::string& field : HeaderFields(block)) {
        const std::string name = FieldName(field);
        if (EqualsNoCase(name, "To") || EqualsNoCase(name, "Cc") || EqualsNoCase(name, "Bcc"))
            collect(field);
        if (EqualsNoCase(name, "Bcc") || EqualsNoCase(name, "Resent-Bcc")) continue;
        hasFrom = hasFrom || EqualsNoCase(name, "From");
        hasDate = hasDate || EqualsNoCase(name, "Date");
        hasMessageId = hasMessageId || EqualsNoCase(name, "Message-ID");
        // Line by line: a continuation keeps its own line, only a long one is folded.
        size_t pos = 0;
        for (;;) {
            const size_t eol = field.find("\r\n", pos);
            const std::string line =
                field.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            std::string folded;
            if (line.size() <= kMaxLine) {
                folded = line;
            } else if (FoldHeaderLine(line, folded) != HeaderLineCheck::Ok) {
                out = RewrittenHeader();
                out.error = "a header line is longer than 998 characters and cannot be folded: " +
                            CutUtf8(line, 60) + "...";
                return out;
            }
            out.block += folded + "\r\n";
            if (eol == std::string::npos) break;
            pos = eol + 2;
        }
    }
    if (!hasFrom) out.block += added.from + "\r\n";
    if (!hasDate) out.block += added.date + "\r\n";
    if (!hasMessageId && !added.messageId.empty()) out.block += added.messageId + "\r\n";
    return out;
}
