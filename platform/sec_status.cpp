#include "platform/sec_status.h"

namespace {

uint32_t gDetailStatus = 0;
std::string gDetail;

const char* BaseText(uint32_t status) {
    switch (status) {
        case 0x80090300u: return "Not enough memory is available to complete this request.";
        case 0x80090301u: return "The handle specified is invalid.";
        case 0x80090302u: return "The function requested is not supported.";
        case 0x80090303u: return "The specified target is unknown or unreachable.";
        case 0x80090304u: return "The Local Security Authority cannot be contacted.";
        case 0x80090305u: return "The requested security package does not exist.";
        case 0x80090308u: return "The token supplied to the function is invalid.";
        case 0x8009030Cu: return "The logon attempt failed.";
        case 0x8009030Du: return "The credentials supplied to the package were not recognized.";
        case 0x8009030Eu: return "No credentials are available in the security package.";
        case 0x8009030Fu: return "The message or signature supplied for verification has been altered.";
        case 0x80090310u: return "The message supplied for verification is out of sequence.";
        case 0x00090312u: return "The function completed successfully, but must be called again to complete the context.";
        case 0x00090313u: return "The function completed successfully, but CompleteToken must be called.";
        case 0x00090314u: return "The function completed successfully, but both CompleteToken and this function must be called to complete the context.";
        case 0x80090317u: return "The context has expired and can no longer be used.";
        case 0x00090317u: return "The server closed the secure connection.";
        case 0x80090318u: return "The supplied message is incomplete. The signature was not verified.";
        case 0x80090320u: return "The credentials supplied were not complete, and could not be verified.";
        case 0x80090321u: return "The buffers supplied to a function was too small.";
        case 0x00090320u: return "The credentials supplied were not complete, and could not be verified. Additional information can be returned from the context.";
        case 0x00090321u: return "The context data must be renegotiated with the peer.";
        case 0x80090322u: return "The target principal name is incorrect.";
        case 0x80090324u: return "The clocks on the client and server machines are skewed.";
        case 0x80090325u: return "The certificate chain was issued by an authority that is not trusted.";
        case 0x80090326u: return "The message received was unexpected or badly formatted.";
        case 0x80090327u: return "An unknown error occurred while processing the certificate.";
        case 0x80090328u: return "The received certificate has expired.";
        case 0x80090329u: return "The specified data could not be encrypted.";
        case 0x80090330u: return "The specified data could not be decrypted.";
        case 0x80090331u: return "The client and server cannot communicate, because they do not possess a common algorithm.";
        case 0x80090349u: return "The certificate is not valid for the requested usage.";
        case 0x8009035Du: return "One or more of the parameters passed to the function was invalid.";
        case 0x80092010u: return "The certificate is revoked.";
        case 0x80092013u: return "The revocation function was unable to check revocation because the revocation server was offline.";
        default: return nullptr;
    }
}

}  // namespace

void SetSecurityStatusDetail(uint32_t status, const std::string& detail) {
    gDetailStatus = status;
    gDetail = detail;
}

std::string SecurityStatusText(uint32_t status) {
    const char* base = BaseText(status);
    std::string text = base ? base : "Security status " + std::to_string(status) + ".";
    if (status == gDetailStatus && !gDetail.empty()) {
        // "…not trusted." becomes "…not trusted (self-signed certificate)."
        if (!text.empty() && text.back() == '.') text.pop_back();
        text += " (" + gDetail + ").";
    }
    return text;
}
