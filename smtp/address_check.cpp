#include "smtp/address_check.h"

bool IsSingleMailbox(const std::string& address, bool sender) {
    if (sender && address == "<>") return true;
    if (address.empty()) return false;
    for (unsigned char c : address)
        if (c == '<' || c == '>' || c == ' ' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string EnvelopeAddress(const std::string& address) {
    return address == "<>" ? std::string() : address;
}
