// What a run did, in facts a program can act on: filled at a few points by the send
// driver and the session, turned into the -REPORT document by smtp/run_report.h. Secrets
// never enter it: it holds the mechanism's name, never a credential or an AUTH line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/tls/engine.h"

// The steps a failure can belong to, in the order of a run.
enum class FailureStep { Input, Connect, Tls, Auth, Mail, Rcpt, Data, Quit };
// Worth trying again as it is (temporary), or not until something changes (permanent).
enum class FailureClass { Temporary, Permanent };

const char* FailureStepName(FailureStep step);
const char* FailureClassName(FailureClass cls);

// A server's reply in parts: the code (0 when none was read), the enhanced status code
// of RFC 3463 when the reply gives one, and the whole text.
struct ReplyFacts {
    int code = 0;
    std::string enhanced;
    std::string text;
};
ReplyFacts FactsOfReply(const std::string& reply);

struct RunFailure {
    FailureStep step = FailureStep::Input;
    FailureClass cls = FailureClass::Permanent;
    ReplyFacts reply;
    std::string text;  // our words for it
};

struct RecipientResult {
    std::string address;
    bool accepted = false;
    ReplyFacts reply;
};

struct TransactionRecord {
    std::string messageId;  // empty: none known (-NOID, or a message file sent as it is)
    std::string sender;
    std::vector<RecipientResult> recipients;
    bool dataStarted = false;
    uint64_t dataBytes = 0;  // sent after the 354 reply, the end-of-data line included
    bool ended = false;      // the end-of-data reply was read
    ReplyFacts endReply;
    std::string queueId;
    bool failed = false;
    RunFailure failure;
};

struct ConnectionRecord {
    bool attempted = false;
    std::string server;
    std::string address;  // numeric, of the peer once connected
    unsigned port = 0;
    bool tls = false;
    std::string tlsVersion;
    std::string tlsCipher;
    std::string certificateSubject;
    bool certificateVerified = false;
    std::string authMechanism;       // empty: no authentication
    std::vector<std::string> ehlo;   // keyword lines of the last EHLO reply
};

struct CRunRecord {
    int64_t startUnixMs = 0;
    int64_t startMonotonicMs = 0;
    bool saved = false;  // -SAVEEML wrote the file
    ConnectionRecord connection;
    std::vector<TransactionRecord> transactions;
    bool failed = false;
    RunFailure failure;  // the last failure of the run

    // The session's hooks; each does nothing outside a transaction where one is needed.
    // The server and port a connection is tried to (the send driver), then the numeric
    // address reached (the session).
    void Connecting(const std::string& server, unsigned port);
    void Reached(const std::string& address);
    void TlsEstablished(const SecPkgContext_ConnectionInfo& info, const std::string& subject,
                        bool verified);
    void EhloReply(const std::string& reply);
    void Authenticated(int method);
    void BeginTransaction(const std::string& messageId, const std::string& sender);
    void RecipientReply(const std::string& address, bool accepted, const std::string& reply);
    void DataAccepted(uint64_t sentSoFar);
    void EndOfDataReply(uint64_t sentSoFar, const std::string& reply);
    // The failure in flight, classified once (smtp/mail_errors).
    void Failed(const RunFailure& failure);
    // The step a failure without its own step belongs to: where the open transaction is.
    FailureStep StepInFlight() const;

private:
    uint64_t m_dataMark = 0;
    TransactionRecord* Open();
};

// The record of this run.
CRunRecord& RunRecord();
void ResetRunRecord();

// The keyword lines of an EHLO reply (after its first line), without the "250-" or
// "250 " in front and without line ends; at most kMaxEhloLines.
constexpr size_t kMaxEhloLines = 64;
std::vector<std::string> EhloKeywordLines(const std::string& reply);

// The queue id a server named in its reply to the end of data ("queued as ABC123",
// "OK id=1abc-2D", "<id> Message accepted", ...), or "" when it named none that is
// recognisably one.
std::string QueueIdOfReply(const std::string& reply);
