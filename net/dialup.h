// Dial-up connection: WinINet's functions on Windows; other platforms have none and
// count as online.
#pragma once

// 1 already online, 2 a connection attempt succeeded, 0 failure (last error set).
int DialUpConnect();
// Non-zero on success.
int DialUpHangUp();
