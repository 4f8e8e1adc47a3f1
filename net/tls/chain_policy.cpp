#include "net/tls/chain_policy.h"

namespace chain_policy {

SECURITY_STATUS ChainStatus(const ChainFacts& f) {
    // Without a chain to a trusted root nothing else the certificate says can be believed.
    if (f.elements == 0 || (f.errorStatus & (kPartialChain | kUntrustedRoot | kCyclic |
                                             kNotSignatureValid)) ||
        !(f.lastElementInfo & kSelfSigned))
        return SEC_E_UNTRUSTED_ROOT;
    switch (f.policyError) {
        case 0: break;
        case kPolicyUntrustedRoot:
        case kPolicyChaining:
        case kPolicyBadSignature: return SEC_E_UNTRUSTED_ROOT;
        case kPolicyNameMismatch: return SEC_E_WRONG_PRINCIPAL;
        case kPolicyExpired: return SEC_E_CERT_EXPIRED;
        case kPolicyWrongUsage: return SEC_E_CERT_WRONG_USAGE;
        case kPolicyRevoked: return CRYPT_E_REVOKED;
        case kPolicyRevocationOffline: return CRYPT_E_REVOCATION_OFFLINE;
        default: return SEC_E_CERT_UNKNOWN;
    }
    if (f.errorStatus & kRevoked) return CRYPT_E_REVOKED;
    if (f.errorStatus & kNotTimeValid) return SEC_E_CERT_EXPIRED;
    if (f.errorStatus & kNotValidForUsage) return SEC_E_CERT_WRONG_USAGE;
    return SEC_E_OK;
}

}  // namespace chain_policy
