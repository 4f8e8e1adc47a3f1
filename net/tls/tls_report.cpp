#include "net/tls/tls_report.h"

#include "base/text_util.h"

namespace {

struct Row {
    uint32_t value;
    const char* text;
    bool withStrength;
};

const Row kProtocols[] = {
    {SP_PROT_SSL3_CLIENT, "SSL v3.0", false},
    {SP_PROT_TLS1_0_CLIENT, "TLS v1.0", false},
    {SP_PROT_TLS1_1_CLIENT, "TLS v1.1", false},
    {SP_PROT_TLS1_2_CLIENT, "TLS v1.2", false},
    {SP_PROT_TLS1_3_CLIENT, "TLS v1.3", false},
};

const Row kCiphers[] = {
    {CALG_3DES, "3DES", true},
    {CALG_AES_128, "AES 128-bit", false},
    {CALG_AES_256, "AES 256-bit", false},
    {CALG_DES, "DES", true},
    {CALG_RC2, "RC2", true},
    {CALG_RC4, "RC4", true},
    {CALG_CHACHA20_LOCAL, "ChaCha20", true},
    {0, "None", false},
};

const Row kHashes[] = {
    {CALG_MD5, "MD5", true},
    {CALG_SHA1, "SHA", true},
    {CALG_SHA_256, "SHA-256", false},
    {CALG_SHA_384, "SHA-384", false},
    {CALG_SHA_512, "SHA-512", false},
};

const Row kExchanges[] = {
    {CALG_RSA_KEYX, "RSA", true},
    {CALG_DH_EPHEM, "Diffie-Hellman ephemeral", true},
    {CALG_ECDH_EPHEM, "Ephemeral elliptic curve Diffie-Hellman", true},
    {0, "System", false},
};

template <size_t N>
std::string Name(const Row (&table)[N], uint32_t value, uint32_t strength) {
    for (const Row& row : table) {
        if (row.value != value) continue;
        std::string text = row.text;
        if (row.withStrength && strength != 0) text += StrFormat(" %u-bit", strength);
        return text;
    }
    return StrFormat("0x%x", value);
}

}  // namespace

std::string TlsReport(const SecPkgContext_ConnectionInfo& info) {
    return StrFormat("    TLS ver: %s\r\n TLS Cipher: %s\r\n   TLS Hash: %s\r\n    TLS KEA: %s\r\n",
                     Name(kProtocols, info.dwProtocol, 0).c_str(),
                     Name(kCiphers, info.aiCipher, info.dwCipherStrength).c_str(),
                     Name(kHashes, info.aiHash, info.dwHashStrength).c_str(),
                     Name(kExchanges, info.aiExch, info.dwExchStrength).c_str());
}

std::string TlsVersionName(const SecPkgContext_ConnectionInfo& info) {
    return Name(kProtocols, info.dwProtocol, 0);
}

std::string TlsCipherName(const SecPkgContext_ConnectionInfo& info) {
    return Name(kCiphers, info.aiCipher, info.dwCipherStrength);
}
