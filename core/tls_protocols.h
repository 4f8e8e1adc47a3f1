// Facts of the TLS protocol that the program relies on: the protocol bits of the
// secure-channel numbering, and the framing of TLS records.
#pragma once

#include <cstdint>

// Protocol bits: the client bits are the -TLS values the rest of the program stores and
// reports; the others only appear in connection facts.
constexpr int SP_PROT_SSL2_CLIENT = 0x8;
constexpr int SP_PROT_SSL3_CLIENT = 0x20;
constexpr int SP_PROT_TLS1_0_CLIENT = 0x80;
constexpr int SP_PROT_TLS1_1_CLIENT = 0x200;
constexpr int SP_PROT_TLS1_2_CLIENT = 0x800;
constexpr int SP_PROT_TLS1_3_CLIENT = 0x2000;

constexpr uint32_t SP_PROT_PCT1_CLIENT = 0x2;
constexpr uint32_t SP_PROT_SSL3_SERVER = 0x10;
constexpr uint32_t SP_PROT_TLS1_0_SERVER = 0x40;
constexpr uint32_t SP_PROT_TLS1_1_SERVER = 0x100;
constexpr uint32_t SP_PROT_TLS1_2_SERVER = 0x400;
constexpr uint32_t SP_PROT_TLS1_3_SERVER = 0x1000;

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
