// The mail layer's failure: a 32-bit code in the HRESULT layout and the last server
// response at the time of the failure.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kFacilityProtocol = 4;
constexpr uint32_t kFacilitySystem = 7;
constexpr uint32_t kFacilitySecurity = 9;

inline uint32_t ProtocolErrorCode(uint32_t n) { return 0x80040000u + n; }
inline uint32_t SystemErrorCode(uint32_t e) { return 0x80070000u + (e & 0xFFFF); }
inline uint32_t FacilityOf(uint32_t code) { return (code >> 16) & 0x1FFF; }

class CMyException {
public:
    CMyException(uint32_t code, std::string text) : m_code(code), m_text(std::move(text)) {}
    uint32_t Code() const { return m_code; }
    const std::string& Text() const { return m_text; }

private:
    uint32_t m_code;
    std::string m_text;
};
