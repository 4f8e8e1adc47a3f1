#include "smtp/sendmail_exit.h"

#include "core/exit_codes.h"

int SendmailExitCode(int exitCode, const std::optional<FailureKind>& recorded) {
    if (exitCode == 0) return kExOk;
    const FailureKind kind = recorded ? *recorded : ClassifyExitCode(exitCode);
    if (kind.cls == FailureClass::Temporary) return kExTempFail;
    if (kind.step == FailureStep::Auth) return kExNoPerm;
    if (kind.step != FailureStep::Input) return kExUnavailable;
    switch (exitCode) {
        case kExitNoAddresses:
        case kExitSplitWithoutTo:
        case kExitBadDsnValue:
        case kExitEmlIsAnInput: return kExUsage;
        case kExitNotSent:  // refused before any server saw it: an empty or huge message
        case kExitFileTooBig:
        case kExitNotOneMailbox:
        case kExitBadHeaderLine:
        case kExitTextNotConvertible: return kExDataErr;
        case kExitFileNotOpened: return kExNoInput;
        case kExitFileNotRead: return kExIoErr;
        case kExitEmlNotSaved: return kExCantCreat;
        case kExitBadPort:
        case kExitBadCharset:
        case kExitBadCredentialValue:
        case kExitUnknownAccount:
        case kExitSecretFileOpen:
        case kExitPasswordEnvUnset: return kExConfig;
        default: return kExSoftware;
    }
}
