// How a server or local address given as text becomes the addresses a connect tries.
#pragma once

#include "platform/net_headers.h"

#include <string>
#include <vector>

// "[::1]" becomes "::1"; anything else is returned unchanged.
std::string UnbracketHost(const std::string& host);

// AF_INET or AF_INET6 for a numeric address (brackets allowed), AF_UNSPEC for anything
// else, such as a host name.
int NumericAddressFamily(const std::string& text);

// The resolver's addresses in the order to try them: the IPv4 ones in the resolver's
// order, then the IPv6 ones likewise. Other families are left out.
std::vector<const addrinfo*> ConnectOrder(const addrinfo* list);
