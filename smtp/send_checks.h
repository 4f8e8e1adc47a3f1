// Checks of a run's values before anything is sent or saved. Each reports its refusal,
// sets the error level and returns false.
#pragma once

class CMailMessage;

// The charset label and every sender, reply-to and recipient address.
bool CheckAddressesAndCharset();
// The user and token of a method whose -PASS is an OAuth 2.0 access token, which must
// not carry separators.
bool CheckCredentialValues();
// Extra header lines: folded to the line limit in place, or refused.
bool CheckHeaderLines(CMailMessage& message);
// The -SAVEEML file is none of the message's own inputs.
bool CheckSaveTarget(const CMailMessage& message);
