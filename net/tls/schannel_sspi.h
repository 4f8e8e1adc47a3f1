// Schannel through the security support provider interface, behind names of our own:
// net/tls/engine.h gives the program's TLS types the names that the system's
// headers use, so the two never meet in one translation unit. Windows only.
//
// Buffers and records are passed as pointers to the program's SecBuffer,
// SecPkgContext_StreamSizes and SecPkgContext_ConnectionInfo, whose layout is the
// system's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace schannel {

struct Credentials;
struct Context;

// The two credential descriptions Schannel takes: the older one names the protocols to
// enable (0: the system chooses), the newer one the protocols to disable. Only the newer
// one reaches TLS 1.3.
enum class ProtocolForm { Enabled, Disabled };
long AcquireCredentials(ProtocolForm form, uint32_t protocols, Credentials** out);
void FreeCredentials(Credentials* credentials);

// One handshake step (the system call's statuses); *context is created on the first
// call, with target as the server name. input is null or two buffers.
long InitializeContext(Credentials* credentials, Context** context, const char* target,
                       uint32_t requestFlags, void* input, std::vector<uint8_t>* output,
                       uint32_t* returnedFlags);
void DeleteContext(Context* context);

long StreamSizes(Context* context, void* sizes);
long ConnectionInfo(Context* context, void* info);
long Encrypt(Context* context, void* buffers /* 3 */);
long Decrypt(Context* context, void* buffers /* 4 */);

// The server certificate of the finished handshake judged by the chain functions:
// trust, server-authentication usage and serverName; 0 when accepted.
long VerifyServer(Context* context, const std::string& serverName, bool checkRevocation);
// The subject of the server's certificate in the RFC 4514 form, UTF-8; "" when unknown.
std::string CertificateSubject(Context* context);

}  // namespace schannel
