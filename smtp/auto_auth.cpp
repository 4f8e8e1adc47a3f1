#include "smtp/auto_auth.h"

AutoAuthChoice ChooseAutoAuth(const EhloOffers& offered, bool startTlsRequested, bool tlsAttached) {
    // Never a password in the clear where the server offers TLS. One upgrade per
    // connection: a server that keeps offering STARTTLS inside TLS is not asked again.
    if (!startTlsRequested && offered.startTls && !tlsAttached) return {true, AUTH_NONE};
    const AuthMethodRow* best = nullptr;
    for (const AuthMethodRow& row : kAuthMethodRows) {
        if (row.autoRank > 0 && offered.mechanisms.Has(row.method) &&
            (best == nullptr || row.autoRank < best->autoRank))
            best = &row;
    }
    return {false, best ? best->method : AUTH_NONE};
}
