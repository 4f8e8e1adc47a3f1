#pragma once

class CMailMessage;
class CMailTransport;
class CSmtpConnection;

// Validates, composes and delivers (or saves) the message; returns ErrorLevel.
int SendRun();

// The transactions of a run over an open connection: one for all recipients, or with
// -SPLIT one copy per To recipient, a failed copy reset before the next. A null message
// sends the -OPENEML file instead. Failures are reported and leave their levels.
void SendTransactions(CMailMessage* message, CMailTransport& connection);

// What the server's EHLO extensions decide once a run, before its first MAIL: every
// address in a form this server takes, no transaction over the size limit it announced,
// and the facts the parameters of MAIL and RCPT rest on, handed to the connection. A
// null message stands for the -OPENEML file. False, with the error reported and
// ErrorLevel set, when nothing may be sent.
bool PrepareEnvelope(CMailMessage* message, CSmtpConnection& connection);
