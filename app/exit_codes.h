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
};

enum WarningCode : int {
    kWarnUnknownParameter = 11,
    kWarnBadImageTag = 12,
    kWarnImageNotOpened = 13,
    kWarnAttachmentNotRead = 15,
    kWarnMissingValue = 19,
    kWarnSslAndStartTls = 20,
};
