// The common base of the exceptions thrown below the send driver: whatever was thrown
// can be put into words the same way.
#pragma once

#include <cstddef>
#include <string>

class CBaseException {
public:
    virtual ~CBaseException() = default;

    // The failure's text; empty when there is none.
    virtual std::string ErrorMessage() const = 0;
    // The same text, cut to fit size-1 bytes; false (and an empty buffer) when there is
    // no text.
    virtual bool GetErrorMessage(char* buffer, size_t size) const;

protected:
    CBaseException() = default;
    CBaseException(const CBaseException&) = default;
    CBaseException& operator=(const CBaseException&) = default;
};
