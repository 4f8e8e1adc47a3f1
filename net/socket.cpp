#include "net/socket.h"

#include "base/text_util.h"
#include "net/host_address.h"
#include "net/socket_calls.h"
#include "platform/errors.h"

namespace socket_calls {

[[noreturn]] void ThrowNumber(int number) {
    SetLastErrorNum(number);
    throw CWSocketException(number);
}

}  // namespace socket_calls

using namespace socket_calls;

std::string CWSocketException::ErrorMessage() const {
    if (m_error == 0) return std::string();
    return SystemErrorText(m_error);
}

CTcpSocket::~CTcpSocket() { Close(); }

std::string CTcpSocket::PeerAddress() const {
    return m_handle == kInvalid ? std::string() : socket_calls::PeerAddress(m_handle);
}

void CTcpSocket::Connect(const std::string& host, unsigned port, int socketType, int family,
                         int protocol) {
    const std::string portText = StrFormat("%u", port);
    // A local address of one family can only reach servers of that family.
    if (family == AF_UNSPEC) family = NumericAddressFamily(m_bindAddress);
    addrinfo hints{};
    hints.ai_flags = 0;
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    AddressList addresses;
    Resolve(host, portText, hints, addresses);

    int lastError = WSAHOST_NOT_FOUND;
    for (const addrinfo* a : ConnectOrder(addresses.Get())) {
        try {
            Close();
            m_handle = Open(*a, socketType);
            if (!m_bindAddress.empty()) {
                addrinfo bindHints{};
                bindHints.ai_flags = AI_PASSIVE;
                bindHints.ai_family = a->ai_family;
                AddressList local;
                // Port 0: a fixed local port needs privileges below 1024 and collides
                // with the previous run's connection while it waits in TIME-WAIT.
                Resolve(UnbracketHost(m_bindAddress), "0", bindHints, local);
                Bind(m_handle, *local.Get());
            }
            ConnectWithin(m_handle, *a, m_timeoutMs);
            if (socketType == SOCK_STREAM) SetNoDelay(m_handle);
            return;
        } catch (const CWSocketException& e) {
            lastError = e.Error();
        }
    }
    SetLastErrorNum(lastError);
    throw CWSocketException(lastError);
}
