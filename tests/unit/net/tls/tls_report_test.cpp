#include <gtest/gtest.h>

#include "net/tls/tls_report.h"

namespace {

struct ReportCase {
    SecPkgContext_ConnectionInfo info;
    const char* expected;
};

TEST(TlsReport, NamesStrengthsAndUnknownValues) {
    const ReportCase cases[] = {
        {{SP_PROT_TLS1_2_CLIENT, CALG_AES_256, 256, CALG_SHA_384, 0, CALG_ECDH_EPHEM, 384},
         "    TLS ver: TLS v1.2\r\n TLS Cipher: AES 256-bit\r\n   TLS Hash: SHA-384\r\n"
         "    TLS KEA: Ephemeral elliptic curve Diffie-Hellman 384-bit\r\n"},
        {{SP_PROT_TLS1_0_CLIENT, CALG_3DES, 168, CALG_SHA1, 160, CALG_RSA_KEYX, 2048},
         "    TLS ver: TLS v1.0\r\n TLS Cipher: 3DES 168-bit\r\n   TLS Hash: SHA 160-bit\r\n"
         "    TLS KEA: RSA 2048-bit\r\n"},
        {{SP_PROT_SSL3_CLIENT, CALG_3DES, 0, CALG_MD5, 0, CALG_DH_EPHEM, 0},
         "    TLS ver: SSL v3.0\r\n TLS Cipher: 3DES\r\n   TLS Hash: MD5\r\n"
         "    TLS KEA: Diffie-Hellman ephemeral\r\n"},
        // Unknown cipher, hash 0 (no row), key exchange 0, a server-side protocol bit.
        {{SP_PROT_TLS1_2_SERVER, 0x6611, 128, 0, 0, 0, 0},
         "    TLS ver: 0x400\r\n TLS Cipher: 0x6611\r\n   TLS Hash: 0x0\r\n    TLS KEA: System\r\n"},
        {{SP_PROT_TLS1_3_CLIENT, 0, 0, CALG_SHA_512, 512, CALG_ECDH_EPHEM, 253},
         "    TLS ver: TLS v1.3\r\n TLS Cipher: None\r\n   TLS Hash: SHA-512\r\n"
         "    TLS KEA: Ephemeral elliptic curve Diffie-Hellman 253-bit\r\n"},
        {{SP_PROT_TLS1_1_CLIENT, CALG_RC4, 128, CALG_SHA_256, 256, CALG_ECDH_EPHEM, 256},
         "    TLS ver: TLS v1.1\r\n TLS Cipher: RC4 128-bit\r\n   TLS Hash: SHA-256\r\n"
         "    TLS KEA: Ephemeral elliptic curve Diffie-Hellman 256-bit\r\n"},
        {{SP_PROT_TLS1_3_CLIENT, CALG_CHACHA20_LOCAL, 256, CALG_SHA_256, 256, CALG_ECDH_EPHEM, 253},
         "    TLS ver: TLS v1.3\r\n TLS Cipher: ChaCha20 256-bit\r\n   TLS Hash: SHA-256\r\n"
         "    TLS KEA: Ephemeral elliptic curve Diffie-Hellman 253-bit\r\n"},
    };
    for (const ReportCase& c : cases) EXPECT_EQ(TlsReport(c.info), c.expected);
}

}  // namespace
