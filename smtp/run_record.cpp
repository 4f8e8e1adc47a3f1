#include "smtp/run_record.h"

#include <cctype>

#include "base/text_util.h"
#include "core/auth_method.h"
#include "net/tls/tls_report.h"
#include "smtp/reply_scan.h"

namespace {

CRunRecord gRecord;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The lines of a reply without their line ends.
std::vector<std::string> Lines(const std::string& reply) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < reply.size()) {
        size_t end = reply.find('\n', at);
        if (end == std::string::npos) end = reply.size();
        lines.push_back(WithoutLineEnd(reply.substr(at, end - at)));
        at = end + 1;
    }
    return lines;
}

// A line's text after "250-" or "250 ".
std::string AfterCode(const std::string& line) {
    if (line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
        (line[3] == ' ' || line[3] == '-'))
        return line.substr(4);
    return line.size() == 3 ? std::string() : line;
}

// "d.ddd.ddd" at the start of text (class 2, 4 or 5; RFC 3463), with its length.
size_t EnhancedCodeLength(const std::string& text) {
    if (text.size() < 5 || (text[0] != '2' && text[0] != '4' && text[0] != '5') || text[1] != '.')
        return 0;
    size_t i = 2;
    for (int part = 0; part < 2; ++part) {
        const size_t start = i;
        while (i < text.size() && IsDigit(text[i]) && i - start < 3) ++i;
        if (i == start) return 0;
        if (part == 0) {
            if (i >= text.size() || text[i] != '.') return 0;
            ++i;
        }
    }
    if (i < text.size() && text[i] != ' ' && text[i] != '\t') return 0;
    return i;
}

std::string SkipSpaces(const std::string& text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return text.substr(at);
}

// A queue id: letters, digits and the few marks servers use, not too long, at least one
// letter or digit.
std::string IdToken(const std::string& text) {
    size_t end = 0;
    bool alnum = false;
    while (end < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[end]);
        if (std::isalnum(c)) {
            alnum = true;
        } else if (c != '.' && c != '-' && c != '_' && c != '@' && c != '<' && c != '>' &&
                   c != '=' && c != '+' && c != '/') {
            break;
        }
        ++end;
    }
    if (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ',' &&
        text[end] != ';' && text[end] != ')' && text[end] != ']')
        return std::string();
    std::string token = text.substr(0, end);
    if (token.size() >= 2 && token.front() == '<' && token.back() == '>')
        token = token.substr(1, token.size() - 2);
    if (!alnum || token.empty() || token.size() > 128 ||
        token.find_first_of("<>") != std::string::npos)
        return std::string();
    return token;
}

std::string QueueIdOfLine(const std::string& line) {
    std::string text = AfterCode(line);
    text = SkipSpaces(text, EnhancedCodeLength(text));
    const std::string lower = ToLowerAscii(text);
    // "Ok: queued as 4F1B2C3D", also "queued as: ABC"
    if (const size_t at = lower.find("queued as"); at != std::string::npos) {
        std::string rest = SkipSpaces(text, at + 9);
        if (!rest.empty() && rest[0] == ':') rest = SkipSpaces(rest, 1);
        return IdToken(rest);
    }
    // "OK id=1qXyZ-0001Ab-Cd"
    for (size_t at = lower.find("id="); at != std::string::npos; at = lower.find("id=", at + 1)) {
        if (at == 0 || lower[at - 1] == ' ' || lower[at - 1] == '\t')
            return IdToken(text.substr(at + 3));
    }
    // "<id> Message accepted for delivery"
    const size_t space = text.find(' ');
    if (space != std::string::npos && ToLowerAscii(SkipSpaces(text, space)).rfind("message accepted", 0) == 0)
        return IdToken(text.substr(0, space));
    return std::string();
}

}  // namespace

const char* FailureStepName(FailureStep step) {
    switch (step) {
        case FailureStep::Input: return "input";
        case FailureStep::Connect: return "connect";
        case FailureStep::Tls: return "tls";
        case FailureStep::Auth: return "auth";
        case FailureStep::Mail: return "mail";
        case FailureStep::Rcpt: return "rcpt";
        case FailureStep::Data: return "data";
        case FailureStep::Quit: return "quit";
    }
    return "input";
}

const char* FailureClassName(FailureClass cls) {
    return cls == FailureClass::Temporary ? "temporary" : "permanent";
}

ReplyFacts FactsOfReply(const std::string& reply) {
    ReplyFacts facts;
    facts.text = WithoutLineEnd(reply);
    // Only one complete reply has a code: the readers' own rule.
    const ReplyScan scan = ScanReply(reply);
    if (scan.state != ReplyScan::Complete || scan.code < 100) return facts;
    facts.code = scan.code;
    // The enhanced code of the final line, whose class must be the reply's.
    const std::string text = AfterCode(WithoutLineEnd(reply.substr(scan.lastLine)));
    const size_t n = EnhancedCodeLength(text);
    if (n > 0 && text[0] == static_cast<char>('0' + scan.code / 100)) facts.enhanced = text.substr(0, n);
    return facts;
}

std::vector<std::string> EhloKeywordLines(const std::string& reply) {
    std::vector<std::string> keywords;
    const std::vector<std::string> lines = Lines(reply);
    for (size_t i = 1; i < lines.size() && keywords.size() < kMaxEhloLines; ++i)
        keywords.push_back(AfterCode(lines[i]));
    return keywords;
}

std::string QueueIdOfReply(const std::string& reply) {
    const ReplyFacts facts = FactsOfReply(reply);
    if (facts.code < 200 || facts.code > 299) return std::string();
    for (const std::string& line : Lines(reply)) {
        std::string id = QueueIdOfLine(line);
        if (!id.empty()) return id;
    }
    return std::string();
}

CRunRecord& RunRecord() { return gRecord; }

void ResetRunRecord() { gRecord = CRunRecord{}; }

TransactionRecord* CRunRecord::Open() {
    return transactions.empty() ? nullptr : &transactions.back();
}

void CRunRecord::Connecting(const std::string& server, unsigned port) {
    connection.attempted = true;
    connection.server = server;
    connection.port = port;
}

void CRunRecord::Reached(const std::string& address) { connection.address = address; }

void CRunRecord::TlsEstablished(const SecPkgContext_ConnectionInfo& info,
                                const std::string& subject, bool verified) {
    connection.tls = true;
    connection.tlsVersion = TlsVersionName(info);
    connection.tlsCipher = TlsCipherName(info);
    connection.certificateSubject = subject;
    connection.certificateVerified = verified;
}

void CRunRecord::EhloReply(const std::string& reply) { connection.ehlo = EhloKeywordLines(reply); }

void CRunRecord::Authenticated(int method) { connection.authMechanism = SaslMechanismName(method); }

void CRunRecord::BeginTransaction(const std::string& messageId, const std::string& sender) {
    TransactionRecord t;
    t.messageId = messageId;
    t.sender = sender;
    transactions.push_back(std::move(t));
}

void CRunRecord::RecipientReply(const std::string& address, bool accepted,
                                const std::string& reply) {
    TransactionRecord* t = Open();
    if (!t) return;
    t->recipients.push_back({address, accepted, FactsOfReply(reply)});
}

void CRunRecord::DataAccepted(uint64_t sentSoFar) {
    TransactionRecord* t = Open();
    if (!t) return;
    t->dataStarted = true;
    m_dataMark = sentSoFar;
}

void CRunRecord::EndOfDataReply(uint64_t sentSoFar, const std::string& reply) {
    TransactionRecord* t = Open();
    if (!t || !t->dataStarted) return;
    t->dataBytes = sentSoFar - m_dataMark;
    t->ended = true;
    t->endReply = FactsOfReply(reply);
    t->queueId = QueueIdOfReply(reply);
}

void CRunRecord::Failed(const RunFailure& f) {
    failed = true;
    failure = f;
    if (TransactionRecord* t = Open(); t && !t->failed && f.step >= FailureStep::Mail) {
        t->failed = true;
        t->failure = f;
    }
}

FailureStep CRunRecord::StepInFlight() const {
    if (transactions.empty()) return connection.attempted ? FailureStep::Connect : FailureStep::Input;
    const TransactionRecord& t = transactions.back();
    if (t.dataStarted) return FailureStep::Data;
    if (!t.recipients.empty()) return FailureStep::Rcpt;
    return FailureStep::Mail;
}
