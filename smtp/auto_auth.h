// AUTO authentication: what to do once the server's EHLO offers are known.
#pragma once

#include "core/auth_method.h"
#include "smtp/ehlo_offers.h"

struct AutoAuthChoice {
    // STARTTLS first, then EHLO again and choose from what is offered inside.
    bool upgrade = false;
    // The mechanism to run when not upgrading; AUTH_NONE: no authentication.
    int method = AUTH_NONE;

    bool operator==(const AutoAuthChoice&) const = default;
};

// The offered mechanism of the lowest AUTO rank (core/auth_method.h), unless TLS comes first.
// startTlsRequested: -STARTTLS already upgrades the connection before this EHLO.
AutoAuthChoice ChooseAutoAuth(const EhloOffers& offered, bool startTlsRequested, bool tlsAttached);
