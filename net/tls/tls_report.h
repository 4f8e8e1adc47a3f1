// The -DEBUG report of what the TLS connection negotiated.
#pragma once

#include <string>

#include "net/tls/engine.h"

// Four lines (version, cipher, hash, key exchange), each ending with CR LF.
std::string TlsReport(const SecPkgContext_ConnectionInfo& info);

// The negotiated version ("TLS v1.3") and cipher ("AES 256-bit") as the report names them.
std::string TlsVersionName(const SecPkgContext_ConnectionInfo& info);
std::string TlsCipherName(const SecPkgContext_ConnectionInfo& info);
