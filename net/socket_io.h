// Socket primitives shared by the socket layer and the TLS transport, which borrows the
// socket's handle. Each platform's socket file implements them; errors come back as
// Windows Sockets numbers.
#pragma once

#include <cstddef>

// Waits until the socket can be read (or written); 1 ready, 0 the time ran out, -1 a
// failure whose number is in error. A negative time waits without bound.
int WaitSocket(int handle, bool forWrite, int timeoutMs, int& error);
// One send that never waits for room: the bytes taken (0 when the buffer is full or the
// call was interrupted), or -1 with the number in error.
long SendNoWait(int handle, const void* data, size_t length, int& error);
// One receive: the bytes read (0 when the peer closed), or -1 with the number in error.
long ReceiveOnce(int handle, void* buffer, size_t size, int& error);
