#pragma once

class CMailMessage;
class CMailTransport;

// Validates, composes and delivers (or saves) the message; returns ErrorLevel.
int SendRun();

// The transactions of a run over an open connection: one for all recipients, or with
// -SPLIT one copy per To recipient, a failed copy reset before the next. A null message
// sends the -OPENEML file instead. Failures are reported and leave their levels.
void SendTransactions(CMailMessage* message, CMailTransport& connection);
