// The socket calls that differ by platform, for net/socket.cpp, which keeps the connect
// policy (address order, binding, time-out, last error) once over them. Every failure is
// thrown as CWSocketException with the program's error number.
#pragma once

#include <cstddef>
#include <string>

#include "platform/net_headers.h"

namespace socket_calls {

// Releases a resolver result on every path.
class AddressList {
public:
    AddressList() = default;
    ~AddressList() {
        if (m_list) freeaddrinfo(m_list);
    }
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    addrinfo** Out() { return &m_list; }
    addrinfo* Get() const { return m_list; }

private:
    addrinfo* m_list = nullptr;
};

[[noreturn]] void ThrowNumber(int number);
void Resolve(const std::string& host, const std::string& port, const addrinfo& hints,
             AddressList& out);
// A new socket of the address's family.
int Open(const addrinfo& address, int socketType);
void Bind(int handle, const addrinfo& local);
// A connect that gives up after the time-out instead of the platform's much longer one.
void ConnectWithin(int handle, const addrinfo& address, int milliseconds);
// Every write is a whole command or message piece; waiting for the peer's delayed
// acknowledgement before the next small one only adds latency.
void SetNoDelay(int handle);
// The numeric address of the connected peer, "" when it has none.
std::string PeerAddress(int handle);

}  // namespace socket_calls
