#include "net/host_address.h"

#include "platform/net_headers.h"

std::string UnbracketHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

int NumericAddressFamily(const std::string& text) {
    const std::string address = UnbracketHost(text);
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return AF_INET;
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return AF_INET6;
    return AF_UNSPEC;
}

std::vector<const addrinfo*> ConnectOrder(const addrinfo* list) {
    std::vector<const addrinfo*> order;
    for (int family : {AF_INET, AF_INET6})
        for (const addrinfo* a = list; a; a = a->ai_next)
            if (a->ai_family == family) order.push_back(a);
    return order;
}
