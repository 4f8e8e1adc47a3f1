#include "net/auth/ntlm_client.h"

#include <cstring>
#include <ctime>
#include <cwctype>

#include "base/text_util.h"
#include "net/auth/secret_wipe.h"
#include "platform/random.h"

namespace {

constexpr uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr uint32_t kClientFlags = NTLMSSP_NEGOTIATE_UNICODE | NTLM_NEGOTIATE_OEM |
                                  NTLMSSP_REQUEST_TARGET | NTLMSSP_NEGOTIATE_NTLM |
                                  NTLMSSP_NEGOTIATE_ALWAYS_SIGN |
                                  NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY |
                                  NTLMSSP_NEGOTIATE_VERSION | NTLMSSP_NEGOTIATE_128 |
                                  NTLMSSP_NEGOTIATE_56;

constexpr uint16_t kAvEol = 0;
constexpr uint16_t kAvFlags = 6;
constexpr uint16_t kAvTimestamp = 7;
constexpr uint32_t kAvFlagMicPresent = 0x00000002;

constexpr size_t kAuthenticateHeader = 88;  // fixed fields, version and MIC
constexpr size_t kMicOffset = 72;

// Version field: 10.0, no build, NTLMSSP_REVISION_W2K3.
constexpr uint8_t kVersion[8] = {10, 0, 0, 0, 0, 0, 0, 0x0F};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

void Put16(NtlmBytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(NtlmBytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(NtlmBytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Set16(NtlmBytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(NtlmBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

NtlmBytes Utf16Bytes(const std::u16string& s) {
    NtlmBytes out;
    out.reserve(s.size() * 2);
    for (char16_t c : s) Put16(out, static_cast<uint16_t>(c));
    return out;
}

// Decodes valid UTF-8 into code points; false on any malformed sequence.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t length = Utf8SequenceAt(text, i, &cp);
        if (length == 0) return false;
        out.push_back(cp);
        i += length;
    }
    return true;
}

uint64_t FileTimeNow() {
    constexpr uint64_t kEpochDelta = 11644473600ULL;  // seconds from 1601 to 1970
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<uint64_t>(ts.tv_sec) + kEpochDelta) * 10000000ULL +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// The AV-pair list for the client blob: the server's pairs, with MsvAvFlags announcing
// the integrity code when one is sent.
NtlmBytes ClientTargetInfo(const NtlmBytes& serverInfo, bool withMic) {
    NtlmBytes out;
    bool flagsSeen = false;
    size_t pos = 0;
    while (pos + 4 <= serverInfo.size()) {
        uint16_t id = Get16(&serverInfo[pos]);
        uint16_t len = Get16(&serverInfo[pos + 2]);
        if (id == kAvEol) break;
        size_t start = out.size();
        out.insert(out.end(), serverInfo.begin() + pos, serverInfo.begin() + pos + 4 + len);
        if (id == kAvFlags && len == 4 && withMic) {
            Set32(out, start + 4, Get32(&out[start + 4]) | kAvFlagMicPresent);
            flagsSeen = true;
        }
        pos += 4 + len;
    }
    if (withMic && !flagsSeen) {
        Put16(out, kAvFlags);
        Put16(out, 4);
        Put32(out, kAvFlagMicPresent);
    }
    Put16(out, kAvEol);
    Put16(out, 0);
    return out;
}

// Appends a field to the payload and fills its (length, capacity, offset) descriptor.
void AddField(NtlmBytes& msg, size_t descriptor, const NtlmBytes& value) {
    Set16(msg, descriptor, static_cast<uint16_t>(value.size()));
    Set16(msg, descriptor + 2, static_cast<uint16_t>(value.size()));
    Set32(msg, descriptor + 4, static_cast<uint32_t>(msg.size()));
    msg.insert(msg.end(), value.begin(), value.end());
}

NtlmBytes TextField(const std::string& text, bool unicode) {
    if (unicode) return Utf16Bytes(NtlmWiden(text, false));
    return NtlmBytes(text.begin(), text.end());
}

}  // namespace

CNtlmCredentials::~CNtlmCredentials() { WipeBytes(responseKey.data(), responseKey.size()); }

std::u16string NtlmWiden(const std::string& text, bool upperCase) {
    std::u32string points;
    CWipeOnExit wipePoints(points);  // the password's characters, for NtOwfV2
    // Never more code points than bytes: no reallocation leaves a copy behind.
    points.reserve(text.size());
    if (!DecodeUtf8(text, points)) {
        points.clear();
        for (unsigned char c : text) points.push_back(c);
    }
    std::u16string out;
    out.reserve(2 * points.size());  // room for surrogate pairs: no reallocation leaves a copy
    for (char32_t cp : points) {
        if (upperCase) {
            if (cp < 0x80) {
                if (cp >= 'a' && cp <= 'z') cp -= 0x20;
            } else {
                cp = static_cast<char32_t>(std::towupper(static_cast<wint_t>(cp)));
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool NtOwfV2(const std::string& user, const std::string& domain, const std::string& password,
             Digest16& out) {
    std::u16string wide = NtlmWiden(password, false);
    NtlmBytes pass = Utf16Bytes(wide);
    Wipe(wide);
    Digest16 ntHash;
    bool ok = Md4(pass.data(), pass.size(), ntHash);
    Wipe(pass);
    if (!ok) return false;
    NtlmBytes who = Utf16Bytes(NtlmWiden(user, true) + NtlmWiden(domain, false));
    ok = HmacMd5(ntHash.data(), ntHash.size(), who.data(), who.size(), out);
    WipeBytes(ntHash.data(), ntHash.size());
    return ok;
}

bool ComputeNtlmV2(const Digest16& responseKey, const uint8_t serverChallenge[8],
                   const uint8_t clientChallenge[8], uint64_t time, const NtlmBytes& targetInfo,
                   NtlmV2Responses& out) {
    // Server challenge, then the blob: versions 1/1, six zero bytes, time, client
    // challenge, four zero bytes, AV pairs, four zero bytes.
    NtlmBytes data(serverChallenge, serverChallenge + 8);
    data.push_back(1);
    data.push_back(1);
    data.insert(data.end(), 6, 0);
    Put64(data, time);
    data.insert(data.end(), clientChallenge, clientChallenge + 8);
    data.insert(data.end(), 4, 0);
    data.insert(data.end(), targetInfo.begin(), targetInfo.end());
    data.insert(data.end(), 4, 0);

    if (!HmacMd5(responseKey.data(), responseKey.size(), data.data(), data.size(), out.ntProofStr))
        return false;
    out.ntResponse.assign(out.ntProofStr.begin(), out.ntProofStr.end());
    out.ntResponse.insert(out.ntResponse.end(), data.begin() + 8, data.end());

    uint8_t both[16];
    std::memcpy(both, serverChallenge, 8);
    std::memcpy(both + 8, clientChallenge, 8);
    Digest16 lm;
    if (!HmacMd5(responseKey.data(), responseKey.size(), both, sizeof both, lm)) return false;
    out.lmResponse.assign(lm.begin(), lm.end());
    out.lmResponse.insert(out.lmResponse.end(), clientChallenge, clientChallenge + 8);

    return HmacMd5(responseKey.data(), responseKey.size(), out.ntProofStr.data(),
                   out.ntProofStr.size(), out.sessionBaseKey);
}

SECURITY_STATUS ParseNtlmChallenge(const uint8_t* data, size_t length, NtlmChallenge& out) {
    out = NtlmChallenge{};
    if (data == nullptr || length < 32 || std::memcmp(data, kSignature, 8) != 0 ||
        Get32(data + 8) != 2)
        return SEC_E_INVALID_TOKEN;
    out.flags = Get32(data + 20);
    std::memcpy(out.serverChallenge, data + 24, 8);

    // Messages of 48 bytes and more carry the target information fields.
    if (length >= 48) {
        uint16_t len = Get16(data + 40);
        uint32_t offset = Get32(data + 44);
        if (len > 0) {
            if (offset > length || len > length - offset) return SEC_E_INVALID_TOKEN;
            const uint8_t* info = data + offset;
            size_t pos = 0;
            bool ended = false;
            while (pos + 4 <= len) {
                uint16_t id = Get16(info + pos);
                uint16_t avLen = Get16(info + pos + 2);
                if (avLen > len - pos - 4) return SEC_E_INVALID_TOKEN;
                if (id == kAvEol) {
                    ended = true;
                    break;
                }
                if (id == kAvTimestamp && avLen == 8) {
                    out.hasTimestamp = true;
                    out.timestamp = Get64(info + pos + 4);
                }
                pos += 4 + avLen;
            }
            if (!ended && pos != len) return SEC_E_INVALID_TOKEN;
            out.targetInfo.assign(info, info + pos);
        }
    }
    Put16(out.targetInfo, kAvEol);
    Put16(out.targetInfo, 0);
    return SEC_E_OK;
}

NtlmBytes BuildNtlmNegotiate() {
    NtlmBytes msg(kSignature, kSignature + 8);
    Put32(msg, 1);
    Put32(msg, kClientFlags);
    // Domain and workstation are not supplied: empty fields pointing past the header.
    for (int i = 0; i < 2; ++i) {
        Put16(msg, 0);
        Put16(msg, 0);
        Put32(msg, 40);
    }
    msg.insert(msg.end(), kVersion, kVersion + 8);
    return msg;
}

SECURITY_STATUS BuildNtlmAuthenticate(const CNtlmCredentials& credentials,
                                      const NtlmBytes& negotiate, const uint8_t* challenge,
                                      size_t challengeLength, const uint8_t clientChallenge[8],
                                      uint64_t now, NtlmBytes& out) {
    NtlmChallenge parsed;
    SECURITY_STATUS status = ParseNtlmChallenge(challenge, challengeLength, parsed);
    if (status != SEC_E_OK) return status;

    const bool unicode = (parsed.flags & NTLMSSP_NEGOTIATE_UNICODE) != 0;
    // A server timestamp asks for its own time, no LM response and an integrity code.
    const bool withMic = parsed.hasTimestamp;
    NtlmV2Responses responses;
    if (!ComputeNtlmV2(credentials.responseKey, parsed.serverChallenge, clientChallenge,
                       withMic ? parsed.timestamp : now, ClientTargetInfo(parsed.targetInfo, withMic),
                       responses))
        return SEC_E_INTERNAL_ERROR;
    if (withMic) responses.lmResponse.assign(24, 0);

    uint32_t flags = parsed.flags & kClientFlags;
    flags &= unicode ? ~NTLM_NEGOTIATE_OEM : ~NTLMSSP_NEGOTIATE_UNICODE;
    flags |= NTLMSSP_NEGOTIATE_NTLM | NTLMSSP_NEGOTIATE_VERSION |
             (parsed.flags & NTLMSSP_NEGOTIATE_TARGET_INFO);

    NtlmBytes msg(kAuthenticateHeader, 0);
    std::memcpy(msg.data(), kSignature, 8);
    Set32(msg, 8, 3);
    Set32(msg, 60, flags);
    std::memcpy(&msg[64], kVersion, 8);
    AddField(msg, 28, TextField(credentials.domain, unicode));
    AddField(msg, 36, TextField(credentials.user, unicode));
    AddField(msg, 44, NtlmBytes());
    AddField(msg, 12, responses.lmResponse);
    AddField(msg, 20, responses.ntResponse);
    AddField(msg, 52, NtlmBytes());
    if (msg.size() > 0xFFFF) return SEC_E_INVALID_TOKEN;

    if (withMic) {
        // Without key exchange the exported session key is the session base key.
        NtlmBytes all(negotiate);
        all.insert(all.end(), challenge, challenge + challengeLength);
        all.insert(all.end(), msg.begin(), msg.end());
        Digest16 mic;
        bool ok = HmacMd5(responses.sessionBaseKey.data(), responses.sessionBaseKey.size(),
                          all.data(), all.size(), mic);
        if (!ok) return SEC_E_INTERNAL_ERROR;
        std::memcpy(&msg[kMicOffset], mic.data(), mic.size());
    }
    WipeBytes(responses.sessionBaseKey.data(), responses.sessionBaseKey.size());
    out = std::move(msg);
    return SEC_E_OK;
}

SECURITY_STATUS NtlmQueryPackageInfo(uint32_t* maxToken) {
    if (maxToken == nullptr) return SEC_E_INVALID_PARAMETER;
    *maxToken = kNtlmMaxTokenSize;
    return SEC_E_OK;
}

SECURITY_STATUS NtlmAcquireCredentials(const NtlmIdentity* identity,
                                       std::unique_ptr<CNtlmCredentials>& credentials) {
    credentials.reset();
    if (identity == nullptr || identity->user.empty()) return SEC_E_NO_CREDENTIALS;
    auto made = std::make_unique<CNtlmCredentials>();
    made->user = identity->user;
    made->domain = identity->domain;
    if (!NtOwfV2(identity->user, identity->domain, identity->password, made->responseKey))
        return SEC_E_INTERNAL_ERROR;
    credentials = std::move(made);
    return SEC_E_OK;
}

SECURITY_STATUS NtlmInitializeContext(const CNtlmCredentials& credentials,
                                      std::unique_ptr<CNtlmContext>& context,
                                      const uint8_t* input, uint32_t inputLength,
                                      uint8_t* output, uint32_t* outputLength) {
    if (outputLength == nullptr || (output == nullptr && *outputLength > 0))
        return SEC_E_INVALID_PARAMETER;
    NtlmBytes token;
    SECURITY_STATUS status;
    if (!context) {
        if (input != nullptr && inputLength > 0) return SEC_E_INVALID_TOKEN;
        auto made = std::make_unique<CNtlmContext>();
        made->negotiate = BuildNtlmNegotiate();
        token = made->negotiate;
        if (token.size() > *outputLength) return SEC_E_BUFFER_TOO_SMALL;
        context = std::move(made);
        status = SEC_I_CONTINUE_NEEDED;
    } else {
        if (context->state != CNtlmContext::State::NegotiateSent) return SEC_E_OUT_OF_SEQUENCE;
        if (input == nullptr || inputLength == 0) return SEC_E_INVALID_TOKEN;
        uint8_t clientChallenge[8];
        if (!RandomBytes(clientChallenge, sizeof clientChallenge)) return SEC_E_INTERNAL_ERROR;
        status = BuildNtlmAuthenticate(credentials, context->negotiate, input, inputLength,
                                       clientChallenge, FileTimeNow(), token);
        if (status != SEC_E_OK) return status;
        if (token.size() > *outputLength) return SEC_E_BUFFER_TOO_SMALL;
        context->state = CNtlmContext::State::Done;
    }
    std::memcpy(output, token.data(), token.size());
    *outputLength = static_cast<uint32_t>(token.size());
    return status;
}
