// The steps of a run under the name sendmail (cmdline/sendmail_args.h): the default
// settings give the server and the account, the command line the envelope, standard
// input the message, which goes out through the -OPENEML path.
#pragma once

#include <string>
#include <vector>

#include "cmdline/sendmail_args.h"

// Puts the command line into the settings read from the default settings files: what
// those say about a message of their own (recipients, subject, text, files) does not
// apply; the envelope sender is -f, else the files' -ENVFROM, else their -FROM, else
// user@host; -N, -R and -V pass the rules of -NOTIFY, -RET and -ENVID. False, with
// ErrorLevel set and the error printed, when the run must stop (no recipient at all
// included, before standard input is read).
bool ApplySendmailArgs(const SendmailArgs& args);

// Reads the message from standard input into a private spool file (removed when the run
// ends) with its header block rewritten (mime/header_block.h), and makes the spool file
// the message the run sends to the argument recipients and, with -t, those of To, Cc and
// Bcc. False, with ErrorLevel set and the error printed, when it cannot be sent.
bool SpoolSendmailMessage(const SendmailArgs& args);

// What a run that failed quietly writes on standard error: the failure in a line or two.
void PrintSendmailFailure();
