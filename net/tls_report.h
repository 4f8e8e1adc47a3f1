// The -DEBUG report of what the TLS connection negotiated.
#pragma once

#include <string>

#include "net/security_service.h"

// Four lines (version, cipher, hash, key exchange), each ending with CR LF.
std::string TlsReport(const SecPkgContext_ConnectionInfo& info);
