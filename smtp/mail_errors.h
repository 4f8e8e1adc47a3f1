// Delivery failures in words: protocol error texts, TLS statuses, and how each context
// of the send driver reports an exception.
#pragma once

#include <cstdint>
#include <string>

#include "smtp/run_record.h"

// The text of a protocol error number, "Undefined error" for numbers without one.
std::string ProtocolErrorText(uint32_t number);

// The words of a time-out (see TimeoutFailure): what was awaited and for how long, e.g.
// "no greeting from the server within 60 s".
std::string TimeoutText(uint32_t code, int waitedMs);

// Prints a protocol error or security status; the server's response follows the
// "unexpected response" errors.
void PrintMailError(uint32_t code, const std::string& response);

enum class MailContext { Connecting, Saving, Sending, Resetting };

struct FailureKind {
    FailureStep step;
    FailureClass cls;
    friend bool operator==(const FailureKind&, const FailureKind&) = default;
};
// The step and class of a failure: its code (a protocol error, security status or system
// error in the HRESULT layout), whether a wait ran out, the code of the server's reply
// (0: none was read) and where the run was (for the failures that do not name a step:
// Connect while connecting, else the step of the open transaction). A wait that ran out,
// a lost connection and a 4xx reply are temporary; a 5xx reply, a refused certificate and
// a file of ours are permanent.
FailureKind ClassifyFailure(uint32_t code, bool timedOut, int replyCode, FailureStep inFlight);
// A run that failed with no failure in flight (the checks of its input), by exit code.
FailureKind ClassifyExitCode(int exitCode);

// Call from inside a catch block. Reports the exception in flight the way the context
// asks and sets ErrorLevel where it does.
// A time-out prints what was awaited and for how long, then goes on as its context does
// for a network failure.
// Connecting: prints only a protocol, TLS or time-out error and returns the system error
//             number, or -1 when the failure was printed already (the caller prints the
//             summary).
// Every context but Resetting also hands the failure, classified, to the run record.
// Saving:     prints the summary, ErrorLevel 17; returns 17.
// Sending:    prints the error, the summary and the note; ErrorLevel 1 or 4; returns it.
// Resetting:  prints the error; ErrorLevel 1 for a file-context system error; returns
//             ErrorLevel.
// lastResponse: the connection's last response (Sending) or the -OPENEML path context.
int ReportMailException(MailContext context, const std::string& lastResponse = std::string());

// The notes after a failed connection and after a refused message.
void PrintConnectNote(const std::string& server, int systemError);
void PrintRefusedNote(const std::string& lastResponse);
