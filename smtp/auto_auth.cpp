#include "smtp/auto_auth.h"

AutoAuthChoice ChooseAutoAuth(const EhloOffers& offered, bool startTlsRequested, bool tlsAttached) {
    // Never a password in the clear where the server offers TLS. One upgrade per
    // connection: a server that keeps offering STARTTLS inside TLS is not asked again.
    if (!startTlsRequested && offered.startTls && !tlsAttached) return {true, AUTH_NONE};
    // In order of preference.
    if (offered.ntlm) return {false, AUTH_NTLM};
    if (offered.cramMd5) return {false, AUTH_CRAM_MD5};
    if (offered.plain) return {false, AUTH_PLAIN};
    if (offered.login) return {false, AUTH_LOGIN};
    return {false, AUTH_NONE};
}
