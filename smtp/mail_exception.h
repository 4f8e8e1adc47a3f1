// The mail layer's failure: a 32-bit code in the HRESULT layout and the last server
// response at the time of the failure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exception.h"

class CWSocketException;

constexpr uint32_t kFacilityProtocol = 4;
constexpr uint32_t kFacilitySystem = 7;
constexpr uint32_t kFacilitySecurity = 9;

// Protocol error numbers (facility 4). Where two mechanisms fail at the same step they
// keep their own numbers, so a report still tells which exchange failed.
enum ProtocolError : uint32_t {
    kErrGreeting = 512,         // greeting not 220
    kErrPartHeader = 513,       // a part header cannot be produced
    kErrPartBody = 514,         // a part body cannot be produced
    kErrClosingBoundary = 515,  // a closing boundary cannot be produced
    kErrEhlo = 516,
    kErrHelo = 517,
    kErrQuit = 518,
    kErrMailFrom = 519,
    kErrData = 520,
    kErrEndOfData = 521,
    kErrFileTooLarge = 522,  // message file of 4 GiB or more
    kErrFileEmpty = 523,
    kErrRcptTo = 524,
    kErrLoginAuth = 525,  // AUTH LOGIN refused
    kErrLoginNoUserPrompt = 526,
    kErrLoginUser = 527,
    kErrLoginNoPasswordPrompt = 528,
    kErrLoginPassword = 529,
    kErrPlainAuth = 530,  // AUTH PLAIN refused (PLAIN and PLAINOLD)
    kErrPlainNoUserPrompt = 531,
    kErrPlainUser = 532,
    kErrPlainNoPasswordPrompt = 533,
    kErrPlainPassword = 534,
    kErrCramMd5Auth = 535,  // AUTH CRAM-MD5 refused
    kErrCramMd5Response = 536,
    kErrNtlm = 537,
    kErrXoauth2 = 541,      // XOAUTH2 token refused
    kErrOauthBearer = 542,  // OAUTHBEARER token refused
    kErrBase64Decode = 539,
    kErrBase64Encode = 540,
    kErrStartTls = 1501,
    kErrRset = 1502,
    kErrSendTimeout = 1503,  // the server took none of a write's rest within the time-out
};

// A mechanism without numbers of its own fails as this base plus its AuthMethod value,
// and its words name it by its SASL name ("after AUTH <name>"), so a new one needs
// neither a number nor a text here.
constexpr uint32_t kErrAuthRefusedBase = 1600;
constexpr uint32_t kErrAuthRefusedLast = kErrAuthRefusedBase + 63;
constexpr uint32_t AuthRefusedError(int method) { return kErrAuthRefusedBase + static_cast<uint32_t>(method); }

inline uint32_t ProtocolErrorCode(uint32_t n) { return 0x80040000u + n; }
inline uint32_t SystemErrorCode(uint32_t e) { return 0x80070000u + (e & 0xFFFF); }
inline uint32_t FacilityOf(uint32_t code) { return (code >> 16) & 0x1FFF; }

class CMyException : public CBaseException {
public:
    CMyException(uint32_t code, std::string text) : m_code(code), m_text(std::move(text)) {}
    uint32_t Code() const { return m_code; }
    const std::string& Text() const { return m_text; }
    // The words of the code (not the server response).
    std::string ErrorMessage() const override;
    // A wait ran out: the code names the step (a protocol error for a reply, the time-out
    // status for a TLS handshake) and the wait lasted this long.
    bool TimedOut() const { return m_waitedMs >= 0; }
    int WaitedMs() const { return m_waitedMs; }

private:
    friend CMyException TimeoutFailure(uint32_t code, int waitedMs, std::string text);
    uint32_t m_code;
    std::string m_text;
    int m_waitedMs = -1;
};

// No reply, or no end of a TLS handshake, within waitedMs; text is what came meanwhile.
inline CMyException TimeoutFailure(uint32_t code, int waitedMs, std::string text) {
    CMyException e(code, std::move(text));
    e.m_waitedMs = waitedMs < 0 ? 0 : waitedMs;
    return e;
}

// A system error of the mail layer; it carries no server response.
inline CMyException SystemFailure(int number) {
    return CMyException(SystemErrorCode(static_cast<uint32_t>(number)), "");
}

// The one way a socket failure goes on in the mail layer: as a system error with the
// socket's error number.
CMyException SocketFailure(const CWSocketException& e);
