// The TLS protocol bits of the secure-channel numbering: -TLS stores them, the engines
// and the TLS report read them.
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
