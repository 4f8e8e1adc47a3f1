// The TLS engine's output side: sealed records land straight in the caller's buffer
// while one is offered, everything else (handshake messages, alerts) waits in a queue
// that is read like a memory BIO. A memory BIO would copy every record twice and clear
// its storage on each write.
#pragma once

#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>

// A new output BIO, or null when OpenSSL cannot make one.
BIO* NewTlsOutputBio();

// Offers `capacity` bytes at `at` for the records written next; queued output is moved
// there first, so the order on the wire holds. Fails when the queue does not fit.
bool OfferTlsOutput(BIO* bio, uint8_t* at, size_t capacity);
// Ends the offer: returns how many bytes landed, and false when some did not fit (those
// wait in the queue).
bool TakeTlsOutput(BIO* bio, size_t* landed);
