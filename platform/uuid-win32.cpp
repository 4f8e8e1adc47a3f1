#include "platform/uuid.h"

#include <windows.h>
#include <rpc.h>

#include <cctype>

std::string NewUuidText() {
    UUID uuid;
    if (UuidCreate(&uuid) != RPC_S_OK) return std::string();
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&uuid, &text) != RPC_S_OK || text == nullptr) return std::string();
    std::string out(reinterpret_cast<const char*>(text));
    RpcStringFreeA(&text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
