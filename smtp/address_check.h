// Addresses that go between the angle brackets of MAIL FROM and RCPT TO.
#pragma once

#include <string>

// True when the address is one mailbox: not empty, and without "<", ">", white space
// or control bytes, any of which could end the command's address early and carry
// parameters or further commands. "<>" passes only as the null sender.
bool IsSingleMailbox(const std::string& address, bool sender);

// The text sent between the brackets: empty for the null sender "<>".
std::string EnvelopeAddress(const std::string& address);
