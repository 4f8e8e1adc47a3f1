// The framing of TLS records, as the engines size their input.
#pragma once

#include <cstdint>

// Records: a 5-byte header (content type, version, length), at most 16 KiB of plaintext,
// and ciphertext at most 2048 bytes longer than that.
constexpr uint32_t kTlsRecordHeader = 5;
constexpr uint32_t kTlsMaxPlaintext = 16384;
constexpr uint32_t kTlsMaxExpansion = 2048;
// Content types: change cipher spec, alert, handshake, application data, heartbeat.
constexpr uint8_t kTlsFirstRecordType = 20;
constexpr uint8_t kTlsLastRecordType = 24;
constexpr bool IsTlsRecordType(uint8_t byte) {
    return byte >= kTlsFirstRecordType && byte <= kTlsLastRecordType;
}
// The largest input the security service takes at once: one whole record of the largest
// size, with room to spare for a partial next record behind it.
constexpr uint32_t kTlsMaxToken = 2 * (kTlsRecordHeader + kTlsMaxPlaintext + kTlsMaxExpansion);
