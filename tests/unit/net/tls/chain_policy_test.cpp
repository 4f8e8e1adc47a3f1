#include <gtest/gtest.h>

#include <string>

#include "net/tls/chain_policy.h"

namespace {

using namespace chain_policy;

struct ChainCase {
    const char* name;
    ChainFacts facts;
    SECURITY_STATUS status;
};

class ChainPolicy : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainPolicy, Verdict) { EXPECT_EQ(ChainStatus(GetParam().facts), GetParam().status); }

// Leaf, intermediate, self-signed root.
constexpr ChainFacts kComplete{0, 3, kSelfSigned, 0};

ChainFacts With(uint32_t errorStatus, size_t elements, uint32_t lastInfo, uint32_t policy) {
    return ChainFacts{errorStatus, elements, lastInfo, policy};
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainPolicy, ::testing::Values(
    ChainCase{"complete", kComplete, SEC_E_OK},
    ChainCase{"trusted_self_signed_leaf", With(0, 1, kSelfSigned, 0), SEC_E_OK},
    // Incomplete or untrusted, whether or not the policy noticed.
    ChainCase{"leaf_of_unknown_ca", With(kPartialChain, 1, 0, 0), SEC_E_UNTRUSTED_ROOT},
    ChainCase{"leaf_of_unknown_ca_policy_says", With(kPartialChain, 1, 0, kPolicyChaining),
              SEC_E_UNTRUSTED_ROOT},
    ChainCase{"ends_below_a_root_unflagged", With(0, 2, 0, 0), SEC_E_UNTRUSTED_ROOT},
    ChainCase{"untrusted_root", With(kUntrustedRoot, 3, kSelfSigned, 0), SEC_E_UNTRUSTED_ROOT},
    ChainCase{"untrusted_root_policy_says", With(kUntrustedRoot, 2, kSelfSigned, kPolicyUntrustedRoot),
              SEC_E_UNTRUSTED_ROOT},
    ChainCase{"policy_alone_says_untrusted", With(0, 3, kSelfSigned, kPolicyUntrustedRoot),
              SEC_E_UNTRUSTED_ROOT},
    ChainCase{"cyclic", With(kCyclic, 3, kSelfSigned, 0), SEC_E_UNTRUSTED_ROOT},
    ChainCase{"bad_signature", With(kNotSignatureValid, 3, kSelfSigned, 0), SEC_E_UNTRUSTED_ROOT},
    ChainCase{"bad_signature_policy_says", With(0, 3, kSelfSigned, kPolicyBadSignature),
              SEC_E_UNTRUSTED_ROOT},
    ChainCase{"no_certificates", With(0, 0, 0, 0), SEC_E_UNTRUSTED_ROOT},
    // An untrusted chain is reported as such before what else is wrong with it.
    ChainCase{"partial_and_wrong_name", With(kPartialChain, 1, 0, kPolicyNameMismatch),
              SEC_E_UNTRUSTED_ROOT},
    ChainCase{"partial_and_expired", With(kPartialChain | kNotTimeValid, 1, 0, kPolicyExpired),
              SEC_E_UNTRUSTED_ROOT},
    // A trusted chain: the policy's error, then the chain's own bits.
    ChainCase{"wrong_name", With(0, 3, kSelfSigned, kPolicyNameMismatch), SEC_E_WRONG_PRINCIPAL},
    ChainCase{"expired", With(kNotTimeValid, 3, kSelfSigned, kPolicyExpired), SEC_E_CERT_EXPIRED},
    ChainCase{"expired_policy_silent", With(kNotTimeValid, 3, kSelfSigned, 0), SEC_E_CERT_EXPIRED},
    ChainCase{"wrong_usage", With(0, 3, kSelfSigned, kPolicyWrongUsage), SEC_E_CERT_WRONG_USAGE},
    ChainCase{"wrong_usage_policy_silent", With(kNotValidForUsage, 3, kSelfSigned, 0),
              SEC_E_CERT_WRONG_USAGE},
    ChainCase{"revoked", With(kRevoked, 3, kSelfSigned, kPolicyRevoked), CRYPT_E_REVOKED},
    ChainCase{"revoked_policy_silent", With(kRevoked, 3, kSelfSigned, 0), CRYPT_E_REVOKED},
    ChainCase{"revocation_offline", With(0, 3, kSelfSigned, kPolicyRevocationOffline),
              CRYPT_E_REVOCATION_OFFLINE},
    ChainCase{"other_policy_error", With(0, 3, kSelfSigned, 0x800B0112u), SEC_E_CERT_UNKNOWN}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace
