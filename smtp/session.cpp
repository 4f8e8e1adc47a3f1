#include "smtp/session.h"

#include "smtp/address_check.h"

#include <optional>

#include "base/text_util.h"
#include "core/console.h"
#include "core/settings.h"
#include "net/deadline.h"
#include "net/dialup.h"
#include "net/host_address.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "smtp/auto_auth.h"
#include "smtp/ehlo_offers.h"
#include "smtp/reply_scan.h"
#include "smtp/run_record.h"

CSmtpConnection::CSmtpConnection() {
    SetHeloName("/296:");
    m_readTimeoutMs = gSettings.timeoutMs;
    m_startTlsRequested = gSettings.startTls;
    m_heloOnly = gSettings.oldStyle;
}

CSmtpConnection::~CSmtpConnection() {
    if (m_connected) {
        try {
            Disconnect(true);
        } catch (...) {
        }
    }
}

void CSmtpConnection::SetHeloName(const std::string& name) {
    if (name == "/296:") {
        std::string host = LocalHostName();
        if (host.size() > 260) host.resize(260);
        m_heloName = host;
    } else {
        m_heloName = name;
    }
}

void CSmtpConnection::Trace(const std::string& bytes) const {
    std::string text = bytes;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    // Other control characters, a lone CR among them, reach the console in visible form.
    if (text.empty()) return;
    SetColorHeading();
    WriteAlways("tarvelsend: ");
    SetColorNormal();
    WriteAlways(text + "\n");
}

void CSmtpConnection::Send(const char* data, size_t length) {
    if (gSettings.debugTrace) Trace(std::string(data, length));
    SendAll(data, length);
}

void CSmtpConnection::SendSecret(const std::string& data, size_t visibleLength) {
    if (gSettings.debugTrace) {
        std::string visible = RemoveChars(data.substr(0, visibleLength), "\r\n");
        Trace(visible + "********");
    }
    SendAll(data.data(), data.size());
}

void CSmtpConnection::SendAll(const char* data, size_t length) {
    if (length == 0) return;
    if (TlsAttached()) {
        SECURITY_STATUS status = m_tls.Send(reinterpret_cast<const uint8_t*>(data), length);
        if (status == kTlsTimeoutStatus) ThrowSendTimeout();
        if (status != SEC_E_OK) throw CMyException(static_cast<uint32_t>(status), "");
        m_bytesSent += length;
        return;
    }
    // A short count is not an error: the rest still has to go out, within one bound for
    // the whole write, so a peer that reads a few bytes at a time cannot stretch it.
    const CDeadline deadline(m_readTimeoutMs);
    struct RestoreTimeout {
        CTcpSocket& socket;
        int timeoutMs;
        ~RestoreTimeout() { socket.SetTimeout(timeoutMs); }
    } restore{m_socket, m_readTimeoutMs < 0 ? 0 : m_readTimeoutMs};
    size_t done = 0;
    while (done < length) {
        m_socket.SetTimeout(deadline.RemainingMs());
        int n = 0;
        try {
            n = m_socket.Send(data + done, length - done, 0);
        } catch (const CWSocketException& e) {
            if (e.Error() == WSAETIMEDOUT) ThrowSendTimeout();
            throw;
        }
        if (n <= 0) throw CWSocketException(WSAECONNRESET);
        done += static_cast<size_t>(n);
    }
    m_bytesSent += length;
}

bool CSmtpConnection::TakeReply(std::string& text, bool& done) {
    ReplyScan scan = ScanReply(text);
    if (scan.state == ReplyScan::Overrun && m_repliesAfter > 0) {
        // Pipelined: what follows belongs to the replies still due.
        m_unread.assign(text, scan.end);
        text.resize(scan.end);
        scan.state = ReplyScan::Complete;
    }
    done = scan.state != ReplyScan::Incomplete;
    m_lastResponse = text;
    if (scan.state != ReplyScan::Complete) return false;
    m_lastReplyCode = scan.code;
    return true;
}

[[noreturn]] void CSmtpConnection::ThrowClosed() const {
    throw CMyException(SystemErrorCode(ERR_GRACEFUL_DISCONNECT), m_lastResponse);
}

void CSmtpConnection::ThrowSendTimeout() {
    m_timedOut = 1;
    throw TimeoutFailure(ProtocolErrorCode(kErrSendTimeout), m_readTimeoutMs, "");
}

void CSmtpConnection::NoteTimeout() {
    m_replyTimedOut = 1;
    m_timedOut = 1;
}

CSmtpConnection::Received CSmtpConnection::ReceiveSome(std::string& into, const CDeadline& wait,
                                                       const CDeadline& renegotiation) {
    if (!TlsAttached()) {
        if (!m_socket.IsReadable(static_cast<unsigned>(wait.RemainingMs()))) return Received::TimedOut;
        // One byte short of the buffer, so a reply read stops short of the cap plus a buffer.
        char buffer[kReceiveBuffer];
        const int n = m_socket.Receive(buffer, kReceiveBuffer - 1, 0);
        if (n == 0) return Received::Closed;
        into.append(buffer, static_cast<size_t>(n));
        return Received::Bytes;
    }
    std::vector<uint8_t> record;
    SECURITY_STATUS status = SEC_E_OK;
    {
        CReceiveDeadlineScope bound(m_tls, &wait);
        status = m_tls.Receive(record);
    }
    const bool renegotiate = status == SEC_I_RENEGOTIATE;
    if (renegotiate) {
        CReceiveDeadlineScope bound(m_tls, &renegotiation);
        status = m_tls.ClientRenegotiate(m_serverHost);
    }
    // A time-out as in the clear: the step that waited names it.
    if (status == kTlsTimeoutStatus) return Received::TimedOut;
    if (status != SEC_E_OK) throw CMyException(static_cast<uint32_t>(status), "");
    if (renegotiate) return Received::Bytes;
    if (record.empty()) return Received::Empty;
    into.append(record.begin(), record.end());
    return Received::Bytes;
}

bool CSmtpConnection::BytesWaiting() {
    if (TlsAttached() && m_tls.PendingCount() > 0) return true;
    return m_socket.IsReadable(0);
}

bool CSmtpConnection::ReceiveReply(std::string& text) {
    // Bytes kept from the receive that brought the reply before come first.
    text = std::move(m_unread);
    m_unread.clear();
    m_replyTimedOut = 0;
    const CDeadline deadline(m_readTimeoutMs);
    bool judge = !text.empty();
    for (;;) {
        if (judge) {
            bool done = false;
            const bool ok = TakeReply(text, done);
            if (done) return ok;
        }
        const size_t before = text.size();
        const Received got = ReceiveSome(text, deadline, deadline);
        if (got == Received::TimedOut) {
            m_lastResponse = text;
            NoteTimeout();
            return false;
        }
        if (got != Received::Bytes) {
            m_lastResponse = text;
            ThrowClosed();
        }
        judge = text.size() != before;
    }
}

void CSmtpConnection::RefuseStrayBytes(uint32_t protocolError) {
    std::string stray = std::move(m_unread);
    m_unread.clear();
    const CDeadline now(0);
    while (stray.empty() && BytesWaiting()) {
        // A renegotiation the server asks for gets the usual whole-reply bound.
        const CDeadline renegotiation(m_readTimeoutMs);
        const Received got = ReceiveSome(stray, now, renegotiation);
        // A record still on its way is not a reply yet, and records without data
        // (session tickets) are allowed.
        if (got == Received::TimedOut || got == Received::Empty) return;
        if (got == Received::Closed) {
            m_lastResponse.clear();
            ThrowClosed();
        }
    }
    if (stray.empty()) return;
    m_lastResponse = stray;
    ThrowProtocol(protocolError);
}

bool CSmtpConnection::ReadReply(std::string& text) {
    bool ok = ReceiveReply(text);
    if (gSettings.debug) {
        std::string echo = m_lastResponse;
        if (echo.size() >= 2 && echo.compare(echo.size() - 2, 2, "\r\n") == 0)
            echo.resize(echo.size() - 2);
        echo = ReplaceAll(ShownReply(echo), "\n", "\nSMTP server: ");
        SetColorHeading();
        WriteText("SMTP server: ");
        SetColorNormal();
        WriteLine(echo);
    }
    return ok;
}

bool CSmtpConnection::ExpectReply(int code) {
    std::string text;
    return ReadReply(text) && m_lastReplyCode == code;
}

bool CSmtpConnection::ExpectEitherReply(int code1, int code2) {
    std::string text;
    return ReadReply(text) && (m_lastReplyCode == code1 || m_lastReplyCode == code2);
}

CMyException CSmtpConnection::StepFailure(uint32_t n) const {
    if (m_replyTimedOut) return TimeoutFailure(ProtocolErrorCode(n), m_readTimeoutMs, m_lastResponse);
    return CMyException(ProtocolErrorCode(n), m_lastResponse);
}

void CSmtpConnection::ThrowProtocol(uint32_t n) const { throw StepFailure(n); }

void CSmtpConnection::ThrowHandshakeFailure(SECURITY_STATUS status) {
    if (status == kTlsTimeoutStatus) {
        m_timedOut = 1;
        throw TimeoutFailure(static_cast<uint32_t>(status), m_readTimeoutMs, "");
    }
    throw CMyException(static_cast<uint32_t>(status), "");
}

void CSmtpConnection::Command(const std::string& line, int code, uint32_t protocolError) {
    Command(line, code, code, protocolError);
}

void CSmtpConnection::Command(const std::string& line, int code1, int code2,
                              uint32_t protocolError) {
    bool ok = false;
    try {
        if (!line.empty()) {
            // Bytes that came before the command cannot be its reply.
            RefuseStrayBytes(protocolError);
            Send(line);
        }
        ok = ExpectEitherReply(code1, code2);
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
    if (!ok) ThrowProtocol(protocolError);
}

void CSmtpConnection::Connect(const std::string& host, int method, const std::string& user,
                              const std::string& password, unsigned port, bool implicitTls) {
    BeginConnection(host, port);
    try {
        m_socket.SetBindAddress(m_bindAddress);
        m_socket.Connect(m_serverHost, port, SOCK_STREAM, AF_UNSPEC, 0);
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
    OpenSession(method, user, password, implicitTls);
}

void CSmtpConnection::ConnectAdopted(int handle, const std::string& host, int method,
                                     const std::string& user, const std::string& password,
                                     unsigned port, bool implicitTls) {
    BeginConnection(host, port);
    m_socket.Adopt(handle);
    OpenSession(method, user, password, implicitTls);
}

void CSmtpConnection::BeginConnection(const std::string& host, unsigned port) {
    // A bracketed IPv6 literal names the same server; resolver and certificate check
    // want it bare.
    m_serverHost = UnbracketHost(host);
    m_serverPort = port;
    m_replyTimedOut = 0;
    m_timedOut = 0;
    m_socket.SetTimeout(m_readTimeoutMs < 0 ? 0 : m_readTimeoutMs);
}

void CSmtpConnection::OpenSession(int method, const std::string& user,
                                  const std::string& password, bool implicitTls) {
    RunRecord().Reached(m_socket.PeerAddress());
    try {
        if (implicitTls) {
            AcquireTlsCredentials();
            SECURITY_STATUS status = TlsClientHandshake(m_serverHost);
            if (status != SEC_E_OK) {
                TlsDetach();
                m_socket.Close();
                ThrowHandshakeFailure(status);
            }
            QueryTlsConnectionInfo();
        }
    } catch (const CWSocketException& e) {
        throw SocketFailure(e);
    }
    m_connected = 1;
    Command(std::string(), 220, kErrGreeting);
    if (m_startTlsRequested) Ehlo(m_heloName, std::string(), std::string(), AUTH_NONE);
    if (method == AUTH_NONE)
        GreetWithoutLogin(m_heloName);
    else
        Ehlo(m_heloName, user, password, method);
}

void CSmtpConnection::SayEhlo(const std::string& name) {
    Command(StrFormat("EHLO %s\r\n", name.c_str()), 250, kErrEhlo);
    m_offers |= ParseEhloOffers(m_lastResponse);
    // After STARTTLS only what the server offers inside TLS holds.
    m_extensions = ParseEhloExtensions(m_lastResponse);
    RunRecord().EhloReply(m_lastResponse);
}

void CSmtpConnection::GreetWithoutLogin(const std::string& name) {
    if (m_heloOnly) {
        Helo(name);
        return;
    }
    try {
        SayEhlo(name);
    } catch (const CMyException& e) {
        // A server that does not know EHLO (RFC 5321 4.1.1.1) still takes HELO, and the
        // run goes on without extensions; STARTTLS needs EHLO, so there the refusal stands.
        const bool unknown = !e.TimedOut() && e.Code() == ProtocolErrorCode(kErrEhlo) &&
                             (m_lastReplyCode == 500 || m_lastReplyCode == 502);
        if (!unknown || m_startTlsRequested) throw;
        m_extensions = EhloExtensions{};
        Helo(name);
    }
}

void CSmtpConnection::Ehlo(const std::string& name, const std::string& user,
                           const std::string& password, int method) {
    SayEhlo(name);

    int chosen = method;
    if (method == AUTH_AUTO) {
        const AutoAuthChoice choice =
            ChooseAutoAuth(m_offers, m_startTlsRequested != 0, TlsAttached());
        if (choice.upgrade) {
            StartTls();
            Ehlo(name, user, password, AUTH_AUTO);
            return;
        }
        chosen = choice.method;
    }
    // Only an explicit "none" upgrades here; an AUTO run that found nothing to use has
    // already been upgraded by Connect and must not ask for STARTTLS a second time.
    if (method == AUTH_NONE) {
        if (m_startTlsRequested) StartTls();
        return;
    }
    Authenticate(chosen, user, password);
}

void CSmtpConnection::Authenticate(int method, const std::string& user,
                                   const std::string& password) {
    try {
        RunMechanism(method, user, password);
        if (method != AUTH_NONE) RunRecord().Authenticated(method);
    } catch (const CMyException& e) {
        // The mechanisms raise their refusals themselves; one after a wait that ran out
        // is that step's time-out.
        if (m_replyTimedOut && !e.TimedOut() && FacilityOf(e.Code()) == kFacilityProtocol)
            throw TimeoutFailure(e.Code(), m_readTimeoutMs, e.Text());
        throw;
    }
}

void CSmtpConnection::Helo(const std::string& name) {
    Command(StrFormat("HELO %s\r\n", name.c_str()), 250, kErrHelo);
}

void CSmtpConnection::StartTls() {
    Command("STARTTLS\r\n", 220, kErrStartTls);
    AcquireTlsCredentials();
    SECURITY_STATUS status = TlsClientHandshake(m_serverHost);
    if (status != SEC_E_OK) {
        TlsDetach();
        ThrowHandshakeFailure(status);
    }
    QueryTlsConnectionInfo();
}

void CSmtpConnection::MailFrom(const std::string& address) {
    Command(MailCommand(address), 250, kErrMailFrom);
}

void CSmtpConnection::RcptTo(const std::string& address) {
    try {
        Command(RcptCommand(address), 250, 251, kErrRcptTo);
    } catch (const CMyException&) {
        if (m_lastReplyCode >= 400) RunRecord().RecipientReply(address, false, m_lastResponse);
        throw;
    }
    RunRecord().RecipientReply(address, true, m_lastResponse);
}

void CSmtpConnection::Data() {
    Command("DATA\r\n", 354, kErrData);
    RunRecord().DataAccepted(m_bytesSent);
}

void CSmtpConnection::EndOfData(const std::string& before) { SendDataEnd(before + "\r\n.\r\n"); }

void CSmtpConnection::SendDataEnd(const std::string& tail) {
    Command(tail, 250, kErrEndOfData);
    RunRecord().EndOfDataReply(m_bytesSent, m_lastResponse);
}

void CSmtpConnection::Reset() { Command("RSET\r\n", 250, kErrRset); }

void CSmtpConnection::Disconnect(bool sendQuit) {
    std::optional<CMyException> failure;
    // After a wait that ran out the dialogue is out of step, and a server that did not
    // answer then is not waited for a second time.
    if (m_connected && sendQuit && !m_timedOut) {
        try {
            Send("QUIT\r\n");
        } catch (const CWSocketException& e) {
            failure = SocketFailure(e);
        } catch (const CMyException& e) {
            failure = e;
        }
        bool ok = false;
        try {
            ok = ExpectReply(221);
        } catch (...) {
            ok = false;
        }
        if (!ok) failure = StepFailure(kErrQuit);
    }
    m_connected = 0;
    TlsRelease();
    TlsDetach();
    m_socket.Close();
    if (failure) throw *failure;
}

bool CSmtpConnection::OnDataProgress(uint64_t, uint64_t) { return true; }

int CSmtpConnection::Dial() { return DialUpConnect(); }

int CSmtpConnection::HangUp() { return DialUpHangUp(); }
