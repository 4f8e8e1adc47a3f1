// The exit codes of a run (ErrorLevel) and the warning levels that stand in for one
// when no error was raised. The numbers are an interface: scripts test for them.
#pragma once

enum ExitCode : int {
    kExitFileNotOpened = 1,     // a file named by an option could not be opened
    kExitFileNotRead = 2,       // ... or read, or configuration files nested too deep
    kExitNotSent = 4,           // the message was not sent
    kExitNoConnection = 5,      // the connection could not be made
    kExitNoAddresses = 6,       // no recipient or no sender
    kExitNoSockets = 7,         // the socket library could not be started
    kExitBadPort = 9,
    kExitFileTooBig = 10,       // a file too big to be held in memory
    kExitNotPrepared = 16,      // an unexpected failure while the message was prepared
    kExitEmlNotSaved = 17,
    kExitSplitWithoutTo = 18,
    kExitNotOneMailbox = 30,    // an address that is not one mailbox
    kExitBadCharset = 31,
    kExitBadHeaderLine = 32,
    kExitEmlIsAnInput = 33,     // -SAVEEML names an input of the message
    kExitTextNotConvertible = 34,  // a text the -CHARSET charset cannot hold
    kExitBadCredentialValue = 35,  // a user or token that cannot travel in its mechanism
    kExitBadDsnValue = 36,      // a -NOTIFY, -RET or -ENVID value that is not one
    kExitMessageTooBig = 37,    // larger than the size limit the server announced
    kExitNeedsSmtpUtf8 = 38,    // an address whose local part is not ASCII, and no SMTPUTF8
    kExitUnknownAccount = 39,   // -ACCOUNT names no section of any settings file
    kExitSecretFileOpen = 40,   // a settings file holding a password that others may read
    kExitPasswordEnvUnset = 41,   // -PASSENV names an unset or empty variable
    kExitPasswordCommandFailed = 42,  // -PASSCMD's command failed, timed out or printed nothing
};

// The meaning of an exit code in a few words, for a run that failed before any failure of
// its own was reported in more detail ("" for codes without one).
inline const char* ExitCodeText(int code) {
    switch (code) {
        case kExitFileNotOpened: return "a file named by an option could not be opened";
        case kExitFileNotRead: return "a file could not be read";
        case kExitNotSent: return "the message was not sent";
        case kExitNoConnection: return "the connection could not be made";
        case kExitNoAddresses: return "no sender or no recipient";
        case kExitNoSockets: return "the socket library could not be started";
        case kExitBadPort: return "invalid port number";
        case kExitFileTooBig: return "a file too big to be held in memory";
        case kExitNotPrepared: return "the message could not be prepared";
        case kExitEmlNotSaved: return "the .EML file could not be saved";
        case kExitSplitWithoutTo: return "-SPLIT without any -TO recipient";
        case kExitNotOneMailbox: return "an address that is not one mailbox";
        case kExitBadCharset: return "-CHARSET is not a charset name";
        case kExitBadHeaderLine: return "a header line that cannot be sent";
        case kExitEmlIsAnInput: return "-SAVEEML names an input of the message";
        case kExitTextNotConvertible: return "a text the -CHARSET charset cannot hold";
        case kExitBadCredentialValue: return "a user or token that cannot travel in its mechanism";
        case kExitBadDsnValue: return "an invalid -NOTIFY, -RET or -ENVID value";
        case kExitMessageTooBig: return "the message is larger than the server's limit";
        case kExitNeedsSmtpUtf8: return "an address needs SMTPUTF8, which the server does not offer";
        case kExitUnknownAccount: return "-ACCOUNT names no account of the settings files";
        case kExitSecretFileOpen: return "a settings file holding a password can be read by others";
        case kExitPasswordEnvUnset: return "the -PASSENV variable is unset or empty";
        case kExitPasswordCommandFailed: return "the -PASSCMD command gave no password";
        default: return "";
    }
}

enum WarningCode : int {
    kWarnUnknownParameter = 11,
    kWarnBadImageTag = 12,
    kWarnImageNotOpened = 13,
    kWarnAttachmentNotRead = 15,
    kWarnMissingValue = 19,
    kWarnSslAndStartTls = 20,
};
