#include "net/tls/openssl_output_bio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct OutputState {
    std::vector<uint8_t> queue;
    size_t queueRead = 0;
    uint8_t* landing = nullptr;
    size_t capacity = 0;
    size_t landed = 0;
    bool overflowed = false;

    size_t Queued() const { return queue.size() - queueRead; }
};

OutputState* State(BIO* bio) { return static_cast<OutputState*>(BIO_get_data(bio)); }

int Create(BIO* bio) {
    auto* state = new (std::nothrow) OutputState;
    if (!state) return 0;
    BIO_set_data(bio, state);
    BIO_set_init(bio, 1);
    return 1;
}

int Destroy(BIO* bio) {
    delete State(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

int Write(BIO* bio, const char* data, size_t length, size_t* written) {
    OutputState* s = State(bio);
    if (s->landing && s->Queued() == 0 && length <= s->capacity - s->landed) {
        std::memcpy(s->landing + s->landed, data, length);
        s->landed += length;
    } else {
        if (s->landing) s->overflowed = true;
        s->queue.insert(s->queue.end(), data, data + length);
    }
    *written = length;
    return 1;
}

int Read(BIO* bio, char* out, size_t size, size_t* read) {
    OutputState* s = State(bio);
    BIO_clear_retry_flags(bio);
    size_t n = std::min(size, s->Queued());
    if (n == 0) {
        BIO_set_retry_read(bio);
        *read = 0;
        return 0;
    }
    std::memcpy(out, s->queue.data() + s->queueRead, n);
    s->queueRead += n;
    if (s->queueRead == s->queue.size()) {
        s->queue.clear();
        s->queueRead = 0;
    }
    *read = n;
    return 1;
}

long Control(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_PENDING:
            return static_cast<long>(State(bio)->Queued());
        case BIO_CTRL_WPENDING:
            return 0;
        case BIO_CTRL_FLUSH:
            return 1;
        default:
            return 0;
    }
}

BIO_METHOD* Method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tls output");
        if (m && (!BIO_meth_set_create(m, Create) || !BIO_meth_set_destroy(m, Destroy) ||
                  !BIO_meth_set_write_ex(m, Write) || !BIO_meth_set_read_ex(m, Read) ||
                  !BIO_meth_set_ctrl(m, Control))) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    return method;
}

}  // namespace

BIO* NewTlsOutputBio() {
    BIO_METHOD* method = Method();
    return method ? BIO_new(method) : nullptr;
}

bool OfferTlsOutput(BIO* bio, uint8_t* at, size_t capacity) {
    OutputState* s = State(bio);
    size_t queued = s->Queued();
    if (queued > capacity) return false;
    if (queued) std::memcpy(at, s->queue.data() + s->queueRead, queued);
    s->queue.clear();
    s->queueRead = 0;
    s->landing = at;
    s->capacity = capacity;
    s->landed = queued;
    s->overflowed = false;
    return true;
}

bool TakeTlsOutput(BIO* bio, size_t* landed) {
    OutputState* s = State(bio);
    *landed = s->landed;
    bool whole = !s->overflowed;
    s->landing = nullptr;
    s->capacity = 0;
    s->landed = 0;
    s->overflowed = false;
    return whole;
}
