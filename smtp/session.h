// One SMTP client dialogue over one TCP connection, in the clear or through the TLS channel
// it holds. Failures are thrown as CMyException (smtp/mail_exception.h); while a message
// file is streamed, socket failures pass as CWSocketException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/deadline.h"
#include "net/socket.h"
#include "net/tls/tls_channel.h"
#include "platform/file.h"
#include "platform/sec_status.h"
#include "smtp/ehlo_offers.h"
#include "smtp/mail_exception.h"
#include "smtp/mail_parameters.h"

class CMailMessage;

// The size a composed message declares in MAIL: the writer's bytes and the line end that
// SendMessage adds after them; none when it is known only once written.
std::optional<uint64_t> SentSize(CMailMessage& message);

// One transaction's envelope and content: a composed message, or a message file sent to
// the given recipients.
struct MailJob {
    CMailMessage* message = nullptr;  // when null, the file below
    std::string path;
    std::string sender;
    std::vector<std::string> recipients;
    size_t chunkSize = 0;  // the file's read block
};

class CSmtpConnection {
public:
    static constexpr size_t kReceiveBuffer = 4096;

    CSmtpConnection();
    virtual ~CSmtpConnection();
    CSmtpConnection(const CSmtpConnection&) = delete;
    CSmtpConnection& operator=(const CSmtpConnection&) = delete;

    // "/296:" stands for the local host name.
    void SetHeloName(const std::string& name);
    const std::string& HeloName() const { return m_heloName; }
    void SetBindAddress(const std::string& address) { m_bindAddress = address; }
    void SetTlsProtocols(int mask) { m_tlsProtocols = mask; }
    void SetIgnoreCertErrors(int on) { m_ignoreCertErrors = on; }
    // Starts making the TLS engine's context for a connection that will be given these
    // two settings, on a second thread, while the run composes and connects.
    static void WarmUpTls(int tlsProtocols, int ignoreCertErrors);

    // Opens the connection up to and including authentication.
    void Connect(const std::string& host, int method, const std::string& user,
                 const std::string& password, unsigned port, bool implicitTls);
    // Connect over a descriptor that already reaches the server (the connection owns it
    // from now on): everything after the TCP connect runs as in Connect.
    void ConnectAdopted(int handle, const std::string& host, int method, const std::string& user,
                        const std::string& password, unsigned port, bool implicitTls);
    void Ehlo(const std::string& name, const std::string& user, const std::string& password,
              int method);
    void Helo(const std::string& name);
    // The greeting of a run without a login: EHLO, HELO where the server does not know
    // EHLO (or for -OLDSTYLE).
    void GreetWithoutLogin(const std::string& name);
    void StartTls();

    // A transaction in steps (smtp/session_transaction.cpp). Where the server offers
    // PIPELINING, OpenTransaction writes the opening in one write: the RSET a failed
    // transaction before left due, MAIL, every RCPT, and DATA for one recipient without
    // CHUNKING, behind the end a transaction before still holds (a long opening only its
    // first 4 KiB); it reads nothing. In lock-step it only checks the job. A file that
    // cannot be sent fails before any write.
    void OpenTransaction(const MailJob& job);
    // Reads what the transaction before still owes for its held end, and throws its failure.
    void EndHeldTransaction();
    // Reads the opening's replies and sends the content. With holdEnd and PIPELINING the
    // content's end waits for the next opening and true is returned: the outcome comes from
    // EndHeldTransaction.
    bool CompleteTransaction(const MailJob& job, bool holdEnd);
    // After a failed transaction: reads the reply to the RSET that went with the next
    // opening, or sends one where the failed transaction may still be open.
    void ResetTransaction();

    // One complete mail transaction for a composed message.
    void SendMessage(CMailMessage& message);
    void MailFrom(const std::string& address);
    // The command lines of a transaction's envelope, with the parameters this server's
    // extensions allow (smtp/session_envelope.cpp).
    std::string MailCommand(const std::string& sender) const;
    std::string RcptCommand(const std::string& recipient) const;
    // What the parameters of the coming transactions rest on besides the extensions; the
    // send driver sets it once they are known. With a message (which outlives the
    // transactions), SIZE is taken from it as MAIL is made, so each -SPLIT copy declares
    // its own.
    void SetTransactionFacts(const MailFacts& facts, CMailMessage* message = nullptr);
    void RcptTo(const std::string& address);
    void Data();
    // Sends the rest of the message text, if any, together with the end-of-data line.
    void EndOfData(const std::string& before = std::string());
    void Reset();
    // Ends the connection; throws what went wrong with QUIT after closing.
    void Disconnect(bool sendQuit);

    // One mail transaction whose content is a message file, streamed in chunks.
    void SendEmlFile(const std::string& path, const std::vector<std::string>& recipients,
                     const std::string& sender, size_t chunkSize);

    // Sends bytes with the -DEBUGX trace; socket failures pass as CWSocketException, but a
    // server that does not take the bytes within the time-out is a time-out failure.
    void Send(const char* data, size_t length);
    void Send(const std::string& data) { Send(data.data(), data.size()); }
    // Sends unchanged, but the trace shows only the first visibleLength bytes and a mask.
    void SendSecret(const std::string& data, size_t visibleLength);

    // Fails with protocolError when reply bytes are waiting before a command is sent:
    // they cannot be its reply.
    void RefuseStrayBytes(uint32_t protocolError);
    // One reply, echoed for -DEBUG; false when it is not exactly one complete reply or
    // did not come in time.
    bool ReadReply(std::string& text);
    bool ExpectReply(int code);
    bool ExpectEitherReply(int code1, int code2);
    // Progress of a streamed message file; false stops the stream.
    bool OnDataProgress(uint64_t sent, uint64_t total);
    // One BDAT chunk of the content, its reply read when due (never the last chunk).
    void SendChunk(const std::string& bytes);

    // What the EHLO replies of this connection offered: AUTO's marks add up over the
    // connection, the extensions are those of the latest EHLO.
    const EhloOffers& Offers() const { return m_offers; }
    const EhloExtensions& Extensions() const { return m_extensions; }

    std::string LastResponse() const { return m_lastResponse; }
    int LastReplyCode() const { return m_lastReplyCode; }
    bool IsConnected() const { return m_connected != 0; }
    // Every read and write goes through TLS exactly while this holds.
    bool TlsAttached() const;
    // The negotiated protocol, cipher, hash and key exchange, when they could be read.
    bool TlsConnectionInfoValid() const { return m_connectionInfoValid != 0; }
    const SecPkgContext_ConnectionInfo& TlsConnectionInfo() const { return m_connectionInfo; }

    // Dial-up hooks (see net/dialup.h).
    int Dial();
    int HangUp();

protected:
    // The content is gathered, and with CHUNKING sent in chunks, of this size; smaller in
    // tests, so that a few bytes make several chunks.
    static constexpr size_t kContentBuffer = 64 * 1024;
    void SetContentBufferSize(size_t size) { m_contentBufferSize = size; }

    // The one reply reader, in the clear and through TLS alike (virtual for the test
    // session that scripts its server right before each read).
    virtual bool ReceiveReply(std::string& text);

    // What one receive brought.
    enum class Received {
        Bytes,         // appended, maybe none after a renegotiation
        Empty,         // a TLS record without data
        TimedOut,
        Closed,
    };
    // The one place that reads: one receive within wait, in the clear or through TLS. A
    // renegotiation the server asks for runs within `renegotiation`; other TLS failures
    // are thrown as their status. A NUL byte is kept like any other.
    Received ReceiveSome(std::string& into, const CDeadline& wait, const CDeadline& renegotiation);
    // Whether received bytes wait, without waiting.
    bool BytesWaiting();
    // The one place that writes: all of the bytes, in the clear or through TLS, within one
    // -TIMEOUT bound.
    void SendAll(const char* data, size_t length);

    // A command and its accepted reply; a refusal raises protocolError with the last
    // response, a socket failure a system error with empty text.
    void Command(const std::string& line, int code, uint32_t protocolError);
    void Command(const std::string& line, int code1, int code2, uint32_t protocolError);
    // The last of the data, ending in the end-of-data line, sent as a command so that a
    // reply which came during the data is refused instead of being taken for the answer.
    void SendDataEnd(const std::string& tail);
    // The failure of the step with protocol error n: a time-out when the last reply read
    // ran out of time, else the refusal with the last response.
    CMyException StepFailure(uint32_t n) const;
    [[noreturn]] void ThrowProtocol(uint32_t n) const;
    // A failed TLS handshake; one that ran out of time is a time-out.
    [[noreturn]] void ThrowHandshakeFailure(SECURITY_STATUS status);
    // A reply read ran out of time.
    void NoteTimeout();
    // A write the server did not take in time.
    [[noreturn]] void ThrowSendTimeout();
    // The connection-closed failure with the last response as its text.
    [[noreturn]] void ThrowClosed() const;
    // Judges the reply text read so far: done once it is complete or can never be the
    // one reply to the command; true only for exactly one complete reply. Where more
    // replies are due, what follows a complete reply is cut off and kept for them.
    bool TakeReply(std::string& text, bool& done);

    // The two halves of Connect around the TCP connect.
    void BeginConnection(const std::string& host, unsigned port);
    // EHLO and what its reply offers.
    void SayEhlo(const std::string& name);
    void OpenSession(int method, const std::string& user, const std::string& password,
                     bool implicitTls);

    void Trace(const std::string& text) const;

    // The pipelined dialogue (smtp/session_transaction.cpp): what is written and what is
    // still owed for it.
    enum class Awaited : uint8_t { Rset, Mail, Rcpt, Data, Chunk, LastChunk, EndOfData };
    // The first refusal among the replies of a group, with the reply it was.
    struct Refusal {
        CMyException failure;
        std::string reply;
        int code = 0;
    };
    bool Pipelining() const { return m_extensions.pipelining; }
    bool Chunking() const { return m_extensions.chunking; }
    static uint32_t ErrorOf(Awaited what);
    // Several pieces in one write, each traced on its own.
    void SendPieces(const std::vector<std::string>& pieces);
    // Reads the reply to the oldest command awaited; false when none came in time or it
    // was malformed: the dialogue is then out of step.
    bool ReadAwaited();
    void LoseStep(const CMyException& failure);
    void NoteRefusal(std::optional<Refusal>& refusal, uint32_t error);
    [[noreturn]] void ThrowRefusal(const Refusal& refusal);
    // After a read failed: the refusal before it, else the failure of the step awaited.
    [[noreturn]] void ThrowReadFailure(const std::optional<Refusal>& refusal);
    // Moves the next group of commands not yet written into pieces.
    void TakeGroup(std::vector<std::string>& pieces, std::vector<Awaited>& awaited);
    // Reads every reply of the opening (writing its later groups as their turn comes);
    // true when DATA was among them and accepted.
    bool ReadOpeningReplies(const MailJob& job);
    // Reads the replies owed for content already sent (chunks, the end), the first
    // refusal being the failure; the end's accepted reply goes into the run record.
    void ReadEndReplies(std::optional<Refusal> refusal, uint64_t endMark);
    bool TakeEndReply(std::optional<Refusal>& refusal, uint64_t endMark);
    // A reply is there to be read without waiting for the server.
    bool ReplyReady();
    void LockStepEnvelope(const MailJob& job);
    // Writes the content; returns its end, not yet sent (the rest of the text with the
    // end-of-data line, or the last chunk's bytes), or nothing when the stream was stopped.
    std::optional<std::string> WriteContent(const MailJob& job, bool chunked);
    // The pieces that send an end: the last chunk with its command, or the end of the data.
    static std::vector<std::string> EndPieces(const std::string& end, bool chunked);
    void SendEnd(const std::string& end, bool chunked);
    void OpenMessageFile(const std::string& path);
    void Authenticate(int method, const std::string& user, const std::string& password);
    // Runs the session step of the mechanism (smtp/session_auth.cpp); none for AUTH_NONE.
    void RunMechanism(int method, const std::string& user, const std::string& password);
    // The mechanisms' session steps, all in smtp/session_auth.cpp, send their commands.
    friend class CSessionAuth;

    // The TLS channel's life: credentials per -TLS row, the handshake within one
    // -TIMEOUT bound, detaching from the socket, and release.
    void AcquireTlsCredentials();
    SECURITY_STATUS TlsClientHandshake(const std::string& host);
    void TlsDetach();
    void TlsRelease();
    void QueryTlsConnectionInfo();

    int m_connected = 0;
    int m_replyTimedOut = 0;  // the last reply read ran out of time
    int m_timedOut = 0;       // some wait of this connection ran out of time
    int m_startTlsRequested = 0;
    int m_heloOnly = 0;  // -OLDSTYLE: a run without a login greets with HELO
    int m_tlsProtocols = 0;
    uint8_t m_connectionInfoValid = 0;
    SecPkgContext_ConnectionInfo m_connectionInfo;
    int m_ignoreCertErrors = 0;
    CTcpSocket m_socket;
    // The channel goes before the credentials its context was made from.
    std::unique_ptr<CTlsCredentials> m_tlsCredentials;
    CTlsSocket m_tls;
    std::string m_lastResponse;
    std::string m_heloName;
    int m_readTimeoutMs = 60000;
    int m_lastReplyCode = 0;
    std::string m_bindAddress;
    std::string m_serverHost;
    unsigned m_serverPort = 0;
    EhloOffers m_offers;
    EhloExtensions m_extensions;
    MailFacts m_mailFacts;
    CMailMessage* m_sizedMessage = nullptr;
    uint64_t m_bytesSent = 0;  // every byte the connection sent, for the run record

    // The reader's carry-over: bytes received past the reply taken, and how many replies
    // are still due after the one being read (only then may more bytes follow a reply).
    std::string m_unread;
    size_t m_repliesAfter = 0;
    size_t m_contentBufferSize = kContentBuffer;
    std::deque<Awaited> m_awaited;
    std::deque<std::pair<std::string, Awaited>> m_unsent;  // commands of the opening not yet written
    // A transaction's end kept back for the next opening's write.
    struct HeldEnd {
        bool active = false;
        std::vector<std::string> pieces;  // not written yet
        Awaited kind = Awaited::EndOfData;
        uint64_t endMark = 0;  // m_bytesSent once its last byte is out
        std::optional<CMyException> failure;  // the write that carried it failed
    } m_held;
    bool m_resetDue = false;  // a failed transaction may still be open
    // A reply read failed in a pipelined exchange: later replies cannot be matched to
    // their commands, so every later step fails with this.
    std::optional<CMyException> m_outOfStep;
    CFile m_messageFile;  // the open job's file
    uint64_t m_messageFileSize = 0;
};
