#include "smtp/mail_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "base/text_util.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "net/socket.h"
#include "net/tls/tls_channel.h"
#include "platform/errors.h"
#include "platform/sec_status.h"
#include "smtp/mail_exception.h"
#include "support/settings_reset.h"

namespace {

class MailErrorsTest : public FreshSettingsTest {
protected:

    static std::string Capture(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // Reports what `thrower` throws in a context; returns the output.
    static std::string Report(MailContext context, const std::function<void()>& thrower,
                              const std::string& lastResponse = "", int* result = nullptr) {
        return Capture([&] {
            try {
                thrower();
            } catch (...) {
                int r = ReportMailException(context, lastResponse);
                if (result) *result = r;
            }
        });
    }
};

TEST_F(MailErrorsTest, PrintMailErrorLayouts) {
    struct Case {
        uint32_t code;
        std::string response;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {ProtocolErrorCode(519), "550-first\r\n550 second\r\n \r\n",
         " SMTP error: an unexpected response after MAIL FROM command\n   Response: 550-first\n550 second\n\n"},
        {ProtocolErrorCode(524), "550 no\r\n", " SMTP error: an unexpected response after RCPT command\n   Response: 550 no\n\n"},
        {ProtocolErrorCode(538), "x", "Undefined error\n\n"},
        {ProtocolErrorCode(523), "x", "       File: the file contains no data\n\n"},
        {ProtocolErrorCode(513), "x", " SMTP error: internal error HBP\n\n"},
        {ProtocolErrorCode(537), "x", " SMTP error: NTLM authentication failed\n\n"},
        {ProtocolErrorCode(541), "535 5.7.8 bad\r\n",
         " SMTP error: an unexpected response after AUTH XOAUTH2\n   Response: 535 5.7.8 bad\n\n"},
        {ProtocolErrorCode(542), "535 5.7.8 bad\r\n",
         " SMTP error: an unexpected response after AUTH OAUTHBEARER\n   Response: 535 5.7.8 bad\n\n"},
        // A mechanism without numbers of its own is named by its SASL name.
        {ProtocolErrorCode(AuthRefusedError(AUTH_CRAM_MD5)), "535 no\r\n",
         " SMTP error: an unexpected response after AUTH CRAM-MD5\n   Response: 535 no\n\n"},
        {ProtocolErrorCode(AuthRefusedError(AUTH_AUTO)), "x", "Undefined error\n\n"},
        {ProtocolErrorCode(kErrAuthRefusedLast + 1), "x", "Undefined error\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Capture([&] { PrintMailError(c.code, c.response); }), c.expected) << c.code;
}

TEST_F(MailErrorsTest, SecurityStatusIsOneTlsLineWithTheHexCode) {
    const uint32_t code = static_cast<uint32_t>(SEC_E_UNTRUSTED_ROOT);
    std::string out = Capture([&] { PrintMailError(code, "ignored"); });
    ASSERT_EQ(out.rfind("TLS error: ", 0), 0u) << out;
    const std::string tail = " " + Bullet() + " 0x80090325\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_EQ(out.find(".\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Response"), std::string::npos);
}

TEST_F(MailErrorsTest, SendingContext) {
    gSettings.openEmlFile = "msg.eml";
    int level = 0;
    // A refused command: the error, the summary with the last response, the note.
    std::string out = Report(MailContext::Sending, [] { throw CMyException(ProtocolErrorCode(524), "554 relay denied\r\n"); },
                             "554 relay denied\r\n", &level);
    EXPECT_EQ(level, 4);
    EXPECT_NE(out.find("   Response: 554 relay denied\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Couldn't send message, Server Response: 554 relay denied\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Note: Your SMTP server requires authentication\n      read more at: "), std::string::npos) << out;

    // A file-context system error: the file form, level 1.
    gSettings.ErrorLevel = 0;
    out = Report(MailContext::Sending, [] { throw CMyException(SystemErrorCode(ERR_ACCESS_DENIED), ""); }, "", &level);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(out, "File: msg.eml - OS error: " + RemoveChars(SystemErrorText(ERR_ACCESS_DENIED), "\r") + "\n");

    // A closed connection and a time-out are numbered like files but are network failures.
    for (int number : {ERR_GRACEFUL_DISCONNECT, ERR_TIMEOUT}) {
        gSettings.ErrorLevel = 0;
        out = Report(MailContext::Sending, [=] { throw CMyException(SystemErrorCode(number), ""); }, "", &level);
        EXPECT_EQ(level, 4) << number;
        EXPECT_EQ(out.find("File:"), std::string::npos) << out;
        EXPECT_NE(out.find(StrFormat("[%d]", number)), std::string::npos) << out;
    }

    // A socket-context system error: the OS line, then the summary.
    out = Report(MailContext::Sending, [] { throw CMyException(SystemErrorCode(WSAECONNRESET), ""); }, "250 ok\r\n", &level);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(out.rfind("OS: " + RemoveChars(SystemErrorText(WSAECONNRESET), "\r\n") + " [10054]\n", 0), 0u) << out;
    EXPECT_NE(out.find("Note: Solutions to common problems are available at:\n      https://"), std::string::npos) << out;

    // Any other exception goes straight to the summary.
    out = Report(MailContext::Sending, [] { throw CWSocketException(WSAECONNRESET); }, "", &level);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(out.rfind("Couldn't send message, Server Response: ", 0), 0u) << out;
}

TEST_F(MailErrorsTest, TimeoutsNameTheirStepAndHowLong) {
    const struct {
        uint32_t code;
        int waitedMs;
        const char* text;
    } cases[] = {
        {ProtocolErrorCode(kErrGreeting), 60000, "no greeting from the server within 60 s"},
        {ProtocolErrorCode(kErrEhlo), 2000, "no reply to EHLO within 2 s"},
        {ProtocolErrorCode(kErrHelo), 2000, "no reply to HELO within 2 s"},
        {ProtocolErrorCode(kErrStartTls), 2000, "no reply to STARTTLS within 2 s"},
        {ProtocolErrorCode(kErrLoginAuth), 2000, "no reply to AUTH LOGIN within 2 s"},
        {ProtocolErrorCode(kErrPlainUser), 2000, "no reply to the user name within 2 s"},
        {ProtocolErrorCode(kErrLoginPassword), 2000, "no reply to the password within 2 s"},
        {ProtocolErrorCode(kErrXoauth2), 2000, "no reply to AUTH XOAUTH2 within 2 s"},
        {ProtocolErrorCode(AuthRefusedError(AUTH_NTLM)), 2000, "no reply to AUTH NTLM within 2 s"},
        {ProtocolErrorCode(AuthRefusedError(AUTH_NONE)), 2000, "no reply from the server within 2 s"},
        {ProtocolErrorCode(kErrMailFrom), 1500, "no reply to MAIL FROM within 1.5 s"},
        {ProtocolErrorCode(kErrRcptTo), 100, "no reply to RCPT TO within 0.1 s"},
        {ProtocolErrorCode(kErrData), 2000, "no reply to DATA within 2 s"},
        {ProtocolErrorCode(kErrEndOfData), 2000, "no reply to the end of the message within 2 s"},
        {ProtocolErrorCode(kErrRset), 2000, "no reply to RSET within 2 s"},
        {ProtocolErrorCode(kErrQuit), 2000, "no reply to QUIT within 2 s"},
        {ProtocolErrorCode(kErrSendTimeout), 2000, "the server did not take what was sent within 2 s"},
        {static_cast<uint32_t>(StatusFromError(WSAETIMEDOUT)), 2000, "the TLS handshake did not finish within 2 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeoutText(c.code, c.waitedMs), c.text);
        EXPECT_EQ(TimeoutFailure(c.code, c.waitedMs, "").ErrorMessage(), c.text);
    }
}

TEST_F(MailErrorsTest, ATimeoutKeepsTheLevelOfItsContext) {
    const uint32_t handshake = static_cast<uint32_t>(StatusFromError(WSAETIMEDOUT));
    const struct {
        MailContext context;
        uint32_t code;
        const char* partial;
        int result;
        const char* says;
    } cases[] = {
        {MailContext::Connecting, ProtocolErrorCode(kErrGreeting), "", -1,
         "   Time-out: no greeting from the server within 2 s\n\n"},
        {MailContext::Connecting, ProtocolErrorCode(kErrGreeting), "220-half\r\n", -1,
         "   Time-out: no greeting from the server within 2 s\n   Response: 220-half\n\n"},
        {MailContext::Connecting, handshake, "", -1, "   Time-out: the TLS handshake did not finish within 2 s\n\n"},
        {MailContext::Sending, ProtocolErrorCode(kErrMailFrom), "", 4,
         "   Time-out: no reply to MAIL FROM within 2 s\n\nCouldn't send message, Server Response: \n"},
        {MailContext::Sending, handshake, "", 4, "   Time-out: the TLS handshake did not finish within 2 s\n"},
        {MailContext::Resetting, ProtocolErrorCode(kErrRset), "", 0, "   Time-out: no reply to RSET within 2 s\n\n"},
    };
    for (const auto& c : cases) {
        gSettings = RunSettings{};
        int result = 99;
        const std::string out =
            Report(c.context, [&] { throw TimeoutFailure(c.code, 2000, c.partial); }, "", &result);
        EXPECT_EQ(result, c.result) << c.says;
        EXPECT_EQ(out.rfind(c.says, 0), 0u) << out;
        EXPECT_EQ(out.find("OS:"), std::string::npos) << out;
        EXPECT_EQ(out.find("unexpected"), std::string::npos) << out;
    }
}

TEST_F(MailErrorsTest, QuietStillSetsTheLevel) {
    gSettings.quiet = 1;
    int level = 0;
    std::string out = Report(MailContext::Sending, [] { throw CMyException(ProtocolErrorCode(524), "550 no\r\n"); },
                             "550 no\r\n", &level);
    EXPECT_EQ(out, "");
    EXPECT_EQ(level, 4);
    EXPECT_EQ(gSettings.ErrorLevel, 4);
}

TEST_F(MailErrorsTest, ConnectingContextFoldsFailuresIntoNumbers) {
    struct Case {
        std::function<void()> thrower;
        int number;
        bool printed;
    };
    const std::vector<Case> cases = {
        {[] { throw CMyException(SystemErrorCode(WSAECONNREFUSED), ""); }, WSAECONNREFUSED, false},
        {[] { throw CWSocketException(WSAHOST_NOT_FOUND); }, WSAHOST_NOT_FOUND, false},
        {[] { throw std::bad_alloc(); }, ERR_OUTOFMEMORY, false},
        {[] { throw 42; }, 0, false},
        {[] { throw CMyException(ProtocolErrorCode(512), "554 go away\r\n"); }, -1, true},
        {[] { throw CMyException(static_cast<uint32_t>(SEC_E_WRONG_PRINCIPAL), ""); }, -1, true},
    };
    for (const Case& c : cases) {
        int number = 99;
        std::string out = Report(MailContext::Connecting, c.thrower, "", &number);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(!out.empty(), c.printed) << out;
        EXPECT_EQ(gSettings.ErrorLevel, 0);
    }
}

TEST_F(MailErrorsTest, SavingAndResettingContexts) {
    int level = 0;
    std::string out = Report(MailContext::Saving, [] { throw CMyException(SystemErrorCode(ERR_ACCESS_DENIED), ""); }, "", &level);
    EXPECT_EQ(level, 17);
    EXPECT_EQ(out, "Couldn't save EML file to disk, Error: " + RemoveChars(SystemErrorText(ERR_ACCESS_DENIED), "\r") + "\n");

    gSettings.ErrorLevel = 0;
    out = Report(MailContext::Resetting, [] { throw CMyException(ProtocolErrorCode(1502), "500 what\r\n"); });
    EXPECT_NE(out.find("after RSET command\n   Response: 500 what\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Couldn't send"), std::string::npos);
    EXPECT_EQ(gSettings.ErrorLevel, 0);
    out = Report(MailContext::Resetting, [] { throw CMyException(SystemErrorCode(ERR_ACCESS_DENIED), ""); });
    EXPECT_EQ(gSettings.ErrorLevel, 1);
    gSettings.ErrorLevel = 0;
    out = Report(MailContext::Resetting, [] { throw CMyException(SystemErrorCode(ERR_GRACEFUL_DISCONNECT), ""); });
    EXPECT_EQ(gSettings.ErrorLevel, 0);
}

TEST_F(MailErrorsTest, ConnectNotes) {
    struct Case {
        std::string server;
        int error;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", WSAECONNREFUSED, "Note: Try to specify -SMTP\n      read more at: https://"},
        {"localhost", WSAECONNREFUSED, "Note: Solutions to common problems are available at:\n      https://"},
        {"mail.example.com", WSAECONNABORTED, "Note: The connection is probably blocked by a firewall\n      read more at: https://"},
        {"127.0.0.1", -1, "Note: Solutions to common problems are available at:\n      https://"},
    };
    for (const Case& c : cases) {
        std::string out = Capture([&] { PrintConnectNote(c.server, c.error); });
        EXPECT_EQ(out.rfind(c.first, 0), 0u) << out;
        EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    }
}

// Whatever is thrown below the send driver can be put into words through the common
// base; a mail failure speaks of its code, never of the server response it carries.
TEST(BaseException, EveryFailureHasItsWords) {
    struct Case {
        std::function<void()> thrower;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[] { throw CWSocketException(WSAECONNREFUSED); }, SystemErrorText(WSAECONNREFUSED)},
        {[] { throw CWSocketException(0); }, ""},
        {[] { throw CMyException(ProtocolErrorCode(kErrRcptTo), "550 no such user\r\n"); },
         " SMTP error: an unexpected response after RCPT command"},
        {[] { throw CMyException(ProtocolErrorCode(538), "x"); }, "Undefined error"},
        {[] { throw CMyException(SystemErrorCode(ERR_ACCESS_DENIED), ""); }, SystemErrorText(ERR_ACCESS_DENIED)},
        {[] { throw SocketFailure(CWSocketException(WSAECONNRESET)); }, SystemErrorText(WSAECONNRESET)},
        {[] { throw CMyException(static_cast<uint32_t>(SEC_E_UNTRUSTED_ROOT), ""); },
         SystemErrorText(static_cast<uint32_t>(SEC_E_UNTRUSTED_ROOT))},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        try {
            c.thrower();
            ADD_FAILURE() << i << ": nothing thrown";
        } catch (const CBaseException& e) {
            EXPECT_EQ(e.ErrorMessage(), c.text) << i;
            char buffer[16] = "x";
            EXPECT_EQ(e.GetErrorMessage(buffer, sizeof buffer), !c.text.empty()) << i;
            EXPECT_EQ(std::string(buffer), c.text.substr(0, sizeof buffer - 1)) << i;
        }
    }
}

// A socket failure that went through the mail layer's conversion is reported as the
// same system error as the raw one: same number while connecting, "OS:" line while sending.
TEST_F(MailErrorsTest, ConvertedSocketFailureKeepsItsNumber) {
    for (int number : {WSAECONNREFUSED, WSAHOST_NOT_FOUND, WSAETIMEDOUT}) {
        const CWSocketException raw(number);
        const CMyException converted = SocketFailure(raw);
        EXPECT_EQ(converted.Code(), SystemErrorCode(static_cast<uint32_t>(number)));
        EXPECT_EQ(converted.Text(), "");
        int fromRaw = 0;
        int fromConverted = 0;
        Report(MailContext::Connecting, [&] { throw raw; }, "", &fromRaw);
        Report(MailContext::Connecting, [&] { throw converted; }, "", &fromConverted);
        EXPECT_EQ(fromRaw, number);
        EXPECT_EQ(fromConverted, number);
        gSettings.ErrorLevel = 0;
        const std::string out = Report(MailContext::Sending, [&] { throw converted; }, "");
        EXPECT_EQ(out.rfind("OS: " + Trim(SystemErrorText(number)) + " [" + std::to_string(number) + "]\n", 0), 0u) << out;
        EXPECT_EQ(gSettings.ErrorLevel, 4);
    }
}

}  // namespace

namespace {

struct ClassifyCase {
    const char* name;
    uint32_t code;
    bool timedOut;
    int replyCode;
    FailureStep inFlight;
    FailureKind expected;
};

constexpr FailureKind Temp(FailureStep s) { return {s, FailureClass::Temporary}; }
constexpr FailureKind Perm(FailureStep s) { return {s, FailureClass::Permanent}; }
using S = FailureStep;

class ClassifyFailureTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyFailureTest, StepAndClass) {
    const ClassifyCase& c = GetParam();
    const FailureKind k = ClassifyFailure(c.code, c.timedOut, c.replyCode, c.inFlight);
    EXPECT_EQ(FailureStepName(k.step), std::string(FailureStepName(c.expected.step)));
    EXPECT_EQ(FailureClassName(k.cls), std::string(FailureClassName(c.expected.cls)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyFailureTest,
    testing::Values(
        ClassifyCase{"refused_greeting", ProtocolErrorCode(kErrGreeting), false, 554, S::Connect, Perm(S::Connect)},
        ClassifyCase{"busy_greeting", ProtocolErrorCode(kErrGreeting), false, 421, S::Connect, Temp(S::Connect)},
        ClassifyCase{"no_greeting", ProtocolErrorCode(kErrGreeting), true, 0, S::Connect, Temp(S::Connect)},
        ClassifyCase{"ehlo_refused", ProtocolErrorCode(kErrEhlo), false, 550, S::Connect, Perm(S::Connect)},
        ClassifyCase{"starttls_refused", ProtocolErrorCode(kErrStartTls), false, 454, S::Connect, Temp(S::Tls)},
        ClassifyCase{"certificate_refused", static_cast<uint32_t>(SEC_E_UNTRUSTED_ROOT), false, 0, S::Connect, Perm(S::Tls)},
        ClassifyCase{"handshake_timeout", static_cast<uint32_t>(kTlsTimeoutStatus), true, 0, S::Connect, Temp(S::Tls)},
        ClassifyCase{"login_refused", ProtocolErrorCode(kErrLoginPassword), false, 535, S::Connect, Perm(S::Auth)},
        ClassifyCase{"plain_refused", ProtocolErrorCode(kErrPlainAuth), false, 535, S::Connect, Perm(S::Auth)},
        ClassifyCase{"auth_tempfail", ProtocolErrorCode(kErrXoauth2), false, 454, S::Connect, Temp(S::Auth)},
        ClassifyCase{"auth_no_reply", ProtocolErrorCode(kErrCramMd5Auth), true, 0, S::Connect, Temp(S::Auth)},
        ClassifyCase{"mechanism_refused", ProtocolErrorCode(AuthRefusedError(AUTH_LOGIN)), false, 535, S::Connect,
                     Perm(S::Auth)},
        ClassifyCase{"refusal_of_no_mechanism", ProtocolErrorCode(AuthRefusedError(AUTH_AUTO)), false, 535, S::Connect,
                     Perm(S::Connect)},
        ClassifyCase{"mail_5xx", ProtocolErrorCode(kErrMailFrom), false, 553, S::Mail, Perm(S::Mail)},
        ClassifyCase{"rcpt_5xx", ProtocolErrorCode(kErrRcptTo), false, 550, S::Rcpt, Perm(S::Rcpt)},
        ClassifyCase{"rcpt_4xx", ProtocolErrorCode(kErrRcptTo), false, 450, S::Rcpt, Temp(S::Rcpt)},
        ClassifyCase{"data_refused", ProtocolErrorCode(kErrData), false, 554, S::Data, Perm(S::Data)},
        ClassifyCase{"end_of_data_4xx", ProtocolErrorCode(kErrEndOfData), false, 451, S::Data, Temp(S::Data)},
        ClassifyCase{"end_of_data_no_reply", ProtocolErrorCode(kErrEndOfData), true, 0, S::Data, Temp(S::Data)},
        ClassifyCase{"stopped_taking_data", ProtocolErrorCode(kErrSendTimeout), true, 0, S::Data, Temp(S::Data)},
        ClassifyCase{"quit", ProtocolErrorCode(kErrQuit), false, 500, S::Data, Perm(S::Quit)},
        ClassifyCase{"odd_2xx_where_354", ProtocolErrorCode(kErrData), false, 250, S::Data, Perm(S::Data)},
        ClassifyCase{"empty_message_file", ProtocolErrorCode(kErrFileEmpty), false, 0, S::Mail, Perm(S::Input)},
        ClassifyCase{"connection_refused", SystemErrorCode(WSAECONNREFUSED), false, 0, S::Connect, Temp(S::Connect)},
        ClassifyCase{"closed_in_rcpt", SystemErrorCode(ERR_GRACEFUL_DISCONNECT), false, 0, S::Rcpt, Temp(S::Rcpt)},
        ClassifyCase{"reset_in_data", SystemErrorCode(WSAECONNRESET), false, 0, S::Data, Temp(S::Data)},
        ClassifyCase{"message_file_missing", SystemErrorCode(ERR_FILE_NOT_FOUND), false, 0, S::Mail, Perm(S::Input)},
        ClassifyCase{"tls_error_in_data", static_cast<uint32_t>(SEC_E_DECRYPT_FAILURE), false, 0, S::Data, Temp(S::Data)}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

TEST(ClassifyExitCode, InputFailuresArePermanent) {
    EXPECT_EQ(ClassifyExitCode(kExitNoAddresses), Perm(S::Input));
    EXPECT_EQ(ClassifyExitCode(kExitFileNotOpened), Perm(S::Input));
    EXPECT_EQ(ClassifyExitCode(kExitBadPort), Perm(S::Input));
    EXPECT_EQ(ClassifyExitCode(kExitNoConnection), Temp(S::Connect));
    EXPECT_EQ(ClassifyExitCode(kExitBadDsnValue), Perm(S::Input));
    EXPECT_EQ(ClassifyExitCode(kExitNotOneMailbox), Perm(S::Input));
    // Refused after EHLO, before MAIL: the server cannot take this message as it is.
    EXPECT_EQ(ClassifyExitCode(kExitMessageTooBig), Perm(S::Mail));
    EXPECT_EQ(ClassifyExitCode(kExitNeedsSmtpUtf8), Perm(S::Mail));
    EXPECT_EQ(ClassifyExitCode(kExitUnknownAccount), Perm(S::Input));
    EXPECT_EQ(ClassifyExitCode(kExitSecretFileOpen), Perm(S::Input));
    EXPECT_EQ(ClassifyExitCode(kExitPasswordEnvUnset), Perm(S::Input));
    // A helper that failed or timed out may give the token on the next run.
    EXPECT_EQ(ClassifyExitCode(kExitPasswordCommandFailed), Temp(S::Input));
}

}  // namespace
