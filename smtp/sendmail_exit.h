// The exit codes of the sendmail interface: those of sysexits.h, which its callers act on
// (75 means "try again later" to every one of them).
#pragma once

#include <optional>

#include "smtp/mail_errors.h"

enum SysExit : int {
    kExOk = 0,
    kExUsage = 64,        // the command line
    kExDataErr = 65,      // the message
    kExNoInput = 66,      // an input that cannot be opened
    kExUnavailable = 69,  // refused for good by the server
    kExSoftware = 70,     // our own failure
    kExCantCreat = 73,
    kExIoErr = 74,        // reading the input or keeping it
    kExTempFail = 75,     // worth trying again as it is
    kExNoPerm = 77,       // the login was refused
    kExConfig = 78,       // the settings files
};

// The sysexits code of a run that ended with the program's exit code (0: sent, with or
// without warnings) and, when the run recorded a failure, that failure's step and class;
// without one, ClassifyExitCode judges the exit code. Temporary failures are 75, a login
// refused for good 77, any other refusal of the server 69; failures of the run's own
// input by what failed.
int SendmailExitCode(int exitCode, const std::optional<FailureKind>& recorded);
