#include "net/socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/text_util.h"
#include "net/host_address.h"
#include "platform/errors.h"

namespace {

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

[[noreturn]] void ThrowErrno() {
    int number = SocketErrorFromErrno(errno);
    SetLastErrorNum(number);
    throw CWSocketException(number);
}

void Resolve(const std::string& host, const std::string& port, const addrinfo& hints,
             AddressList& out) {
    errno = 0;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, out.Out());
    if (rc != 0) {
        int number = ResolverErrorFromEai(rc, errno);
        SetLastErrorNum(number);
        throw CWSocketException(number);
    }
}

// Waits until the socket is ready for events; false when the time ran out. A negative
// time waits without a bound of our own.
bool WaitFor(int handle, short events, int milliseconds) {
    pollfd p{};
    p.fd = handle;
    p.events = events;
    int rc;
    do {
        rc = ::poll(&p, 1, milliseconds);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) ThrowErrno();
    return rc > 0;
}

[[noreturn]] void ThrowNumber(int number) {
    SetLastErrorNum(number);
    throw CWSocketException(number);
}

// A connect that gives up after the time-out instead of the platform's much longer one.
void ConnectWithin(int handle, const sockaddr* address, socklen_t length, int milliseconds) {
    const int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno();
    if (::connect(handle, address, length) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) ThrowErrno();
        if (!WaitFor(handle, POLLOUT, milliseconds)) ThrowNumber(WSAETIMEDOUT);
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) ThrowErrno();
        if (error != 0) {
            errno = error;
            ThrowErrno();
        }
    }
    if (::fcntl(handle, F_SETFL, flags) != 0) ThrowErrno();
}

}  // namespace

std::string CWSocketException::ErrorMessage() const {
    if (m_error == 0) return std::string();
    return SystemErrorText(m_error);
}

CTcpSocket::~CTcpSocket() { Close(); }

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
            m_handle = ::socket(a->ai_family, socketType, a->ai_protocol);
            if (m_handle < 0) {
                m_handle = kInvalid;
                ThrowErrno();
            }
            if (!m_bindAddress.empty()) {
                addrinfo bindHints{};
                bindHints.ai_flags = AI_PASSIVE;
                bindHints.ai_family = a->ai_family;
                AddressList local;
                // Port 0: a fixed local port needs privileges below 1024 and collides
                // with the previous run's connection while it waits in TIME-WAIT.
                Resolve(UnbracketHost(m_bindAddress), "0", bindHints, local);
                if (::bind(m_handle, local.Get()->ai_addr, local.Get()->ai_addrlen) != 0)
                    ThrowErrno();
            }
            ConnectWithin(m_handle, a->ai_addr, a->ai_addrlen, m_timeoutMs);
            if (socketType == SOCK_STREAM) {
                // Every write is a whole command or message piece; waiting for the peer's
                // delayed acknowledgement before the next small one only adds latency.
                int one = 1;
                ::setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            return;
        } catch (const CWSocketException& e) {
            lastError = e.Error();
        }
    }
    SetLastErrorNum(lastError);
    throw CWSocketException(lastError);
}

bool CTcpSocket::IsReadable(unsigned milliseconds) {
    // poll has no descriptor-number ceiling, unlike a select read set.
    return WaitFor(m_handle, POLLIN, static_cast<int>(milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : milliseconds));
}

int CTcpSocket::Receive(void* buffer, size_t size, int flags) {
    ssize_t n;
    do {
        n = ::recv(m_handle, buffer, size, flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) ThrowErrno();
    return static_cast<int>(n);
}

int CTcpSocket::Send(const void* data, size_t length, int flags) {
    if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
    if (m_handle == kInvalid) ThrowNumber(WSAENOTSOCK);
    // Non-blocking, so that a peer that stops reading cannot hold the call forever.
    for (;;) {
        if (!WaitFor(m_handle, POLLOUT, m_timeoutMs)) ThrowNumber(WSAETIMEDOUT);
        ssize_t n = ::send(m_handle, data, length, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno();
    }
}

void CTcpSocket::Close() {
    if (m_handle != kInvalid) {
        ::close(m_handle);
        m_handle = kInvalid;
    }
}
