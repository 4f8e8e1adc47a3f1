// Owners for handles of C libraries: a unique_ptr that releases its handle with the
// library's own release function, on the normal and on the exceptional path alike.
//   using SslPtr = UniqueHandle<SSL, SSL_free>;
#pragma once

#include <memory>

template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T* handle) const {
        Release(handle);  // unique_ptr never passes a null handle
    }
};

template <class T, auto Release>
using UniqueHandle = std::unique_ptr<T, ReleaseWith<Release>>;
