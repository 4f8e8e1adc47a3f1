// The verdict on a server's certificate chain as the Windows chain functions describe it:
// a pure decision, so that it is the same wherever it is tested.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sec_status.h"

namespace chain_policy {

// Trust status bits of a chain (CERT_TRUST_*; values are the system's).
constexpr uint32_t kNotTimeValid = 0x00000001;
constexpr uint32_t kRevoked = 0x00000004;
constexpr uint32_t kNotSignatureValid = 0x00000008;
constexpr uint32_t kNotValidForUsage = 0x00000010;
constexpr uint32_t kUntrustedRoot = 0x00000020;
constexpr uint32_t kCyclic = 0x00000080;
constexpr uint32_t kPartialChain = 0x00010000;
// Info bit of a chain element: its subject issued it.
constexpr uint32_t kSelfSigned = 0x00000008;

// The SSL chain policy's errors (CERT_E_* and friends; values are the system's).
constexpr uint32_t kPolicyExpired = 0x800B0101;
constexpr uint32_t kPolicyUntrustedRoot = 0x800B0109;
constexpr uint32_t kPolicyChaining = 0x800B010A;
constexpr uint32_t kPolicyNameMismatch = 0x800B010F;
constexpr uint32_t kPolicyWrongUsage = 0x800B0110;
constexpr uint32_t kPolicyBadSignature = 0x80096004;
constexpr uint32_t kPolicyRevoked = 0x80092010;
constexpr uint32_t kPolicyRevocationOffline = 0x80092013;

struct ChainFacts {
    uint32_t errorStatus = 0;      // the chain context's error bits
    size_t elements = 0;           // certificates in its last simple chain, leaf first
    uint32_t lastElementInfo = 0;  // info bits of that chain's last certificate
    uint32_t policyError = 0;      // the SSL policy's verdict, 0 when it passed
};

// SEC_E_OK only for a complete chain that ends in a trusted self-signed root and that
// the policy passed. A partial chain or an untrusted root is SEC_E_UNTRUSTED_ROOT also
// when the policy did not say so; otherwise the policy's error, then the chain's own
// bits, give the status.
SECURITY_STATUS ChainStatus(const ChainFacts& facts);

}  // namespace chain_policy
