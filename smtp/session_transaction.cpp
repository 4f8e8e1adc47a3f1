// A mail transaction on the connection. Where the server offers PIPELINING (RFC 2920) the
// commands of a group leave in one write and their replies are read in order, every one
// of them even after a refusal, so that the dialogue stays in step; else each command
// waits for its reply. With CHUNKING (RFC 3030) the content goes as BDAT chunks.
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "mime/message.h"
#include "platform/errors.h"
#include "smtp/reply_scan.h"
#include "smtp/run_record.h"
#include "smtp/session.h"

namespace {

// Chunk replies that may wait unread while more chunks go out: enough to keep the line
// busy, few enough that a server which stops answering holds little in flight.
constexpr size_t kMaxUnreadChunks = 8;
// The commands of one group, in bytes. RFC 2920 3.1: a client that writes a whole group
// before it reads must keep the group within the TCP window (usually 4 KiB), or a server
// whose replies fill its buffers while it stops reading would never answer. A longer
// opening goes in parts, each once the replies to the part before were read.
constexpr size_t kMaxGroupBytes = 4096;

struct Envelope {
    std::string sender;
    std::vector<std::string> recipients;
};

Envelope EnvelopeOf(const MailJob& job) {
    if (!job.message) return {job.sender, job.recipients};
    Envelope envelope;
    envelope.sender = job.message->EnvelopeSender();
    for (int kind : {kRecipientTo, kRecipientCc, kRecipientBcc}) {
        for (int i = 0; i < job.message->RecipientCount(kind); ++i)
            envelope.recipients.push_back(job.message->RecipientAt(i, kind)->m_address);
    }
    return envelope;
}

}  // namespace

uint32_t CSmtpConnection::ErrorOf(Awaited what) {
    switch (what) {
        case Awaited::Rset: return kErrRset;
        case Awaited::Mail: return kErrMailFrom;
        case Awaited::Rcpt: return kErrRcptTo;
        case Awaited::Data: return kErrData;
        case Awaited::Chunk:
        case Awaited::LastChunk:
        case Awaited::EndOfData: break;
    }
    return kErrEndOfData;
}

void CSmtpConnection::SendPieces(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces) {
        if (gSettings.debugTrace) Trace(piece);
        all += piece;
    }
    SendAll(all.data(), all.size());
}

void CSmtpConnection::LoseStep(const CMyException& failure) {
    m_outOfStep = failure;
    m_awaited.clear();
    m_unsent.clear();
    m_unread.clear();
    m_repliesAfter = 0;
}

bool CSmtpConnection::ReadAwaited() {
    const Awaited what = m_awaited.front();
    m_repliesAfter = m_awaited.size() - 1;
    bool ok = false;
    try {
        std::string text;
        ok = ReadReply(text);
    } catch (const CWSocketException& e) {
        LoseStep(SocketFailure(e));
        throw *m_outOfStep;
    } catch (const CMyException& e) {
        LoseStep(e);
        throw;
    }
    m_repliesAfter = 0;
    m_awaited.pop_front();
    if (!ok) LoseStep(StepFailure(ErrorOf(what)));
    return ok;
}

void CSmtpConnection::NoteRefusal(std::optional<Refusal>& refusal, uint32_t error) {
    if (!refusal) refusal = Refusal{StepFailure(error), m_lastResponse, m_lastReplyCode};
}

void CSmtpConnection::ThrowRefusal(const Refusal& refusal) {
    // What the run reports as the server's words is the refused command's reply, not the
    // last one read.
    m_lastResponse = refusal.reply;
    m_lastReplyCode = refusal.code;
    throw refusal.failure;
}

void CSmtpConnection::ThrowReadFailure(const std::optional<Refusal>& refusal) {
    if (refusal) ThrowRefusal(*refusal);
    throw *m_outOfStep;
}

bool CSmtpConnection::ReplyReady() {
    return ScanReply(m_unread).state != ReplyScan::Incomplete || BytesWaiting();
}

std::vector<std::string> CSmtpConnection::EndPieces(const std::string& end, bool chunked) {
    if (!chunked) return {end};
    return {"BDAT " + std::to_string(end.size()) + " LAST\r\n", end};
}

void CSmtpConnection::TakeGroup(std::vector<std::string>& pieces, std::vector<Awaited>& awaited) {
    size_t bytes = 0;
    for (bool first = true; !m_unsent.empty(); first = false) {
        const std::string& line = m_unsent.front().first;
        if (!first && bytes + line.size() > kMaxGroupBytes) break;
        bytes += line.size();
        pieces.push_back(line);
        awaited.push_back(m_unsent.front().second);
        m_unsent.pop_front();
    }
}

void CSmtpConnection::OpenTransaction(const MailJob& job) {
    if (!job.message) OpenMessageFile(job.path);
    if (!Pipelining()) return;
    const bool carrying = m_held.active && !m_held.pieces.empty();
    // While the transaction before still holds its end, a failure here is its failure
    // too; after that, or after a write that broke off, nothing is in step.
    const auto fail = [&](const CMyException& failure, bool broken) {
        if (carrying) m_held.failure = failure;
        if (carrying || broken) LoseStep(failure);
    };
    try {
        if (m_outOfStep) throw *m_outOfStep;
        // Bytes that came while nothing was owed cannot be a reply to what follows.
        if (m_awaited.empty()) RefuseStrayBytes(carrying ? kErrEndOfData : kErrMailFrom);
    } catch (const CWSocketException& e) {
        const CMyException failure = SocketFailure(e);
        fail(failure, true);
        throw failure;
    } catch (const CMyException& e) {
        fail(e, false);
        throw;
    }
    const Envelope envelope = EnvelopeOf(job);
    m_unsent.clear();
    if (m_resetDue) m_unsent.emplace_back("RSET\r\n", Awaited::Rset);
    m_unsent.emplace_back(MailCommand(envelope.sender), Awaited::Mail);
    for (const std::string& recipient : envelope.recipients)
        m_unsent.emplace_back(RcptCommand(recipient), Awaited::Rcpt);
    // A transaction goes to all of its recipients or to none. DATA joins the group only
    // with one recipient: after a partial refusal a 354 could only be ended by
    // delivering to those accepted, so with several DATA waits for every RCPT reply.
    if (envelope.recipients.size() == 1 && !Chunking()) m_unsent.emplace_back("DATA\r\n", Awaited::Data);

    std::vector<std::string> pieces;
    std::vector<Awaited> awaited;
    uint64_t heldEnd = m_bytesSent;
    if (carrying) {
        for (const std::string& piece : m_held.pieces) {
            pieces.push_back(piece);
            heldEnd += piece.size();
        }
        awaited.push_back(m_held.kind);
    }
    TakeGroup(pieces, awaited);
    try {
        SendPieces(pieces);
    } catch (const CWSocketException& e) {
        const CMyException failure = SocketFailure(e);
        fail(failure, true);
        throw failure;
    } catch (const CMyException& e) {
        fail(e, true);
        throw;
    }
    if (carrying) {
        m_held.pieces.clear();
        m_held.endMark = heldEnd;
    }
    m_resetDue = false;
    m_awaited.insert(m_awaited.end(), awaited.begin(), awaited.end());
}

bool CSmtpConnection::ReadOpeningReplies(const MailJob& job) {
    const Envelope envelope = EnvelopeOf(job);
    std::optional<Refusal> refusal;
    size_t next = 0;  // the recipient whose reply comes next
    bool dataAccepted = false;
    while (!m_awaited.empty() || !m_unsent.empty()) {
        if (m_awaited.empty()) {
            // The next part of a long opening, once every reply to the part before was
            // read; after a refusal it is left unsent.
            if (refusal) break;
            std::vector<std::string> pieces;
            std::vector<Awaited> awaited;
            try {
                RefuseStrayBytes(kErrRcptTo);
                TakeGroup(pieces, awaited);
                SendPieces(pieces);
            } catch (const CWSocketException& e) {
                LoseStep(SocketFailure(e));
                throw *m_outOfStep;
            } catch (const CMyException& e) {
                LoseStep(e);
                throw;
            }
            m_awaited.insert(m_awaited.end(), awaited.begin(), awaited.end());
        }
        const Awaited what = m_awaited.front();
        if (!ReadAwaited()) ThrowReadFailure(refusal);
        const int code = m_lastReplyCode;
        switch (what) {
            case Awaited::Rset:
                if (code != 250) NoteRefusal(refusal, kErrRset);
                break;
            case Awaited::Mail:
                if (code != 250) NoteRefusal(refusal, kErrMailFrom);
                break;
            case Awaited::Rcpt: {
                const std::string recipient = next < envelope.recipients.size() ? envelope.recipients[next] : "";
                ++next;
                // As in lock-step, nothing is told of the recipients after a refusal.
                if (refusal) break;
                const bool accepted = code == 250 || code == 251;
                if (accepted || code >= 400) RunRecord().RecipientReply(recipient, accepted, m_lastResponse);
                if (!accepted) NoteRefusal(refusal, kErrRcptTo);
                break;
            }
            case Awaited::Data:
                if (code != 354) {
                    NoteRefusal(refusal, kErrData);
                } else if (!refusal) {
                    RunRecord().DataAccepted(m_bytesSent);
                    dataAccepted = true;
                } else {
                    // RFC 2920 3.1: the server wants content for a transaction whose
                    // commands it refused; an empty message ends it, and is never success.
                    try {
                        SendPieces({".\r\n"});
                        m_awaited.push_back(Awaited::EndOfData);
                        ReadAwaited();
                    } catch (const CWSocketException& e) {
                        LoseStep(SocketFailure(e));
                    } catch (const CMyException& e) {
                        if (!m_outOfStep) LoseStep(e);
                    }
                }
                break;
            default:
                break;
        }
    }
    m_unsent.clear();
    if (refusal) ThrowRefusal(*refusal);
    return dataAccepted;
}

bool CSmtpConnection::TakeEndReply(std::optional<Refusal>& refusal, uint64_t endMark) {
    const Awaited what = m_awaited.front();
    if (!ReadAwaited()) return false;
    if (m_lastReplyCode != 250)
        NoteRefusal(refusal, kErrEndOfData);
    else if (what != Awaited::Chunk && !refusal)
        RunRecord().EndOfDataReply(endMark, m_lastResponse);
    return true;
}

void CSmtpConnection::ReadEndReplies(std::optional<Refusal> refusal, uint64_t endMark) {
    while (!m_awaited.empty() && ErrorOf(m_awaited.front()) == kErrEndOfData) {
        if (!TakeEndReply(refusal, endMark)) ThrowReadFailure(refusal);
    }
    if (refusal) ThrowRefusal(*refusal);
}

void CSmtpConnection::SendChunk(const std::string& bytes) {
    const std::vector<std::string> pieces = {"BDAT " + std::to_string(bytes.size()) + "\r\n", bytes};
    try {
        if (m_awaited.empty()) RefuseStrayBytes(kErrEndOfData);
        SendPieces(pieces);
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
    if (!Pipelining()) {
        Command(std::string(), 250, kErrEndOfData);
        return;
    }
    m_awaited.push_back(Awaited::Chunk);
    // Replies already here are taken now; past the bound the oldest is waited for.
    while (!m_awaited.empty() && (m_awaited.size() > kMaxUnreadChunks || ReplyReady())) {
        std::optional<Refusal> refusal;
        if (!TakeEndReply(refusal, 0)) ThrowReadFailure(refusal);
        // No chunk follows a refused one; the replies still owed are read first.
        if (refusal) ReadEndReplies(std::move(refusal), 0);
    }
}

void CSmtpConnection::LockStepEnvelope(const MailJob& job) {
    const Envelope envelope = EnvelopeOf(job);
    MailFrom(envelope.sender);
    for (const std::string& recipient : envelope.recipients) RcptTo(recipient);
    if (!Chunking()) Data();
}

void CSmtpConnection::SendEnd(const std::string& end, bool chunked) {
    if (m_awaited.empty()) {
        // Sent as a command, so that a reply which came during the data is refused
        // instead of being taken for the answer.
        const std::vector<std::string> pieces = EndPieces(end, chunked);
        try {
            RefuseStrayBytes(kErrEndOfData);
            SendPieces(pieces);
        } catch (const CWSocketException& e) {
            throw SocketFailure(e);
        }
        Command(std::string(), 250, kErrEndOfData);
        RunRecord().EndOfDataReply(m_bytesSent, m_lastResponse);
        return;
    }
    try {
        SendPieces(EndPieces(end, chunked));
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
    m_awaited.push_back(chunked ? Awaited::LastChunk : Awaited::EndOfData);
    ReadEndReplies(std::nullopt, m_bytesSent);
}

bool CSmtpConnection::CompleteTransaction(const MailJob& job, bool holdEnd) {
    const bool chunked = Chunking();
    if (!Pipelining()) {
        LockStepEnvelope(job);
    } else {
        if (m_outOfStep) throw *m_outOfStep;
        // Until its end is answered a failed transaction may still be open.
        m_resetDue = true;
        if (!ReadOpeningReplies(job) && !chunked) Data();
    }
    if (chunked) RunRecord().DataAccepted(m_bytesSent);
    const std::optional<std::string> end = WriteContent(job, chunked);
    if (!end) return false;
    // The reply to the end closes the transaction, whatever it says.
    m_resetDue = false;
    if (holdEnd && Pipelining()) {
        m_held = HeldEnd{};
        m_held.active = true;
        m_held.pieces = EndPieces(*end, chunked);
        m_held.kind = chunked ? Awaited::LastChunk : Awaited::EndOfData;
        return true;
    }
    SendEnd(*end, chunked);
    return false;
}

void CSmtpConnection::EndHeldTransaction() {
    if (!m_held.active) return;
    HeldEnd held = std::move(m_held);
    m_held = HeldEnd{};
    if (held.failure) throw *held.failure;
    if (m_outOfStep) throw *m_outOfStep;
    if (!held.pieces.empty()) {
        // No opening took it along (the next file could not be opened): it goes alone.
        try {
            if (m_awaited.empty()) RefuseStrayBytes(kErrEndOfData);
            SendPieces(held.pieces);
        } catch (const CWSocketException& e) {
            throw SocketFailure(e);
        }
        m_awaited.push_back(held.kind);
        held.endMark = m_bytesSent;
    }
    ReadEndReplies(std::nullopt, held.endMark);
}

void CSmtpConnection::ResetTransaction() {
    if (!m_awaited.empty() && m_awaited.front() == Awaited::Rset) {
        if (!ReadAwaited()) throw *m_outOfStep;
        if (m_lastReplyCode != 250) ThrowProtocol(kErrRset);
        return;
    }
    // Pipelined, an RSET is only owed for a transaction a failure left open, and one out
    // of step is not reset: its next step fails at once.
    if (Pipelining() && (!m_resetDue || m_outOfStep)) return;
    m_resetDue = false;
    Reset();
}
