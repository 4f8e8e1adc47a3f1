#include "smtp/sendmail_exit.h"

#include <gtest/gtest.h>

#include <map>

#include "core/exit_codes.h"

namespace {

// Every exit code of the program, as a run that failed on it without a failure of the
// server or the connection recorded.
const std::map<int, int> kByExitCode = {
    {kExitFileNotOpened, kExNoInput},
    {kExitFileNotRead, kExIoErr},
    {kExitNotSent, kExTempFail},
    {kExitNoConnection, kExTempFail},
    {kExitNoAddresses, kExUsage},
    {kExitNoSockets, kExTempFail},
    {kExitBadPort, kExConfig},
    {kExitFileTooBig, kExDataErr},
    {kExitNotPrepared, kExSoftware},
    {kExitEmlNotSaved, kExCantCreat},
    {kExitSplitWithoutTo, kExUsage},
    {kExitNotOneMailbox, kExDataErr},
    {kExitBadCharset, kExConfig},
    {kExitBadHeaderLine, kExDataErr},
    {kExitEmlIsAnInput, kExUsage},
    {kExitTextNotConvertible, kExDataErr},
    {kExitBadCredentialValue, kExConfig},
    {kExitBadDsnValue, kExUsage},
    {kExitMessageTooBig, kExUnavailable},
    {kExitNeedsSmtpUtf8, kExUnavailable},
    {kExitUnknownAccount, kExConfig},
    {kExitSecretFileOpen, kExConfig},
    {kExitPasswordEnvUnset, kExConfig},
    {kExitPasswordCommandFailed, kExTempFail},
};

TEST(SendmailExit, EveryExitCodeWithoutARecordedFailure) {
    EXPECT_EQ(SendmailExitCode(0, std::nullopt), kExOk);
    for (const auto& [code, sysexit] : kByExitCode) {
        EXPECT_EQ(SendmailExitCode(code, std::nullopt), sysexit) << code;
    }
    // A new exit code needs its row here: the callers of sendmail act on the answer.
    for (int code = 1; code < 256; ++code) {
        if (*ExitCodeText(code) == '\0') continue;
        EXPECT_TRUE(kByExitCode.count(code)) << "no row for exit code " << code;
    }
}

TEST(SendmailExit, ByTheRecordedFailure) {
    using S = FailureStep;
    using C = FailureClass;
    const struct {
        int exitCode;
        FailureKind kind;
        int sysexit;
    } cases[] = {
        // The server or the network: now or never.
        {kExitNoConnection, {S::Connect, C::Temporary}, kExTempFail},  // refused, unresolved, timed out
        {kExitNoConnection, {S::Connect, C::Permanent}, kExUnavailable},  // a 554 greeting
        {kExitNoConnection, {S::Tls, C::Permanent}, kExUnavailable},  // a certificate refused
        {kExitNoConnection, {S::Tls, C::Temporary}, kExTempFail},
        {kExitNotSent, {S::Rcpt, C::Temporary}, kExTempFail},  // 450
        {kExitNotSent, {S::Rcpt, C::Permanent}, kExUnavailable},  // 550
        {kExitNotSent, {S::Mail, C::Permanent}, kExUnavailable},
        {kExitNotSent, {S::Data, C::Permanent}, kExUnavailable},
        {kExitNotSent, {S::Data, C::Temporary}, kExTempFail},  // cut off, or 451
        // The login: refused for good, or for now.
        {kExitNoConnection, {S::Auth, C::Permanent}, kExNoPerm},
        {kExitNoConnection, {S::Auth, C::Temporary}, kExTempFail},
        // Our own input, found out while sending.
        {kExitFileNotOpened, {S::Input, C::Permanent}, kExNoInput},
        {kExitNotSent, {S::Input, C::Permanent}, kExDataErr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendmailExitCode(c.exitCode, c.kind), c.sysexit)
            << c.exitCode << " " << FailureStepName(c.kind.step) << " " << FailureClassName(c.kind.cls);
}

}  // namespace
