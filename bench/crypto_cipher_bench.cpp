// RC4, DES-CBC and triple-DES-CBC throughput, next to openssl's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/crypto_peer_speed.h"
#include "crypto/algorithms/des.h"
#include "crypto/algorithms/rc4.h"

namespace {

const size_t kBlock = 8192;

// The call sizes at which RC4 is set against libcrypto: a block's worth, a
// short record, records of common lengths, and long streams.
const unsigned kRC4Sizes[] = {16, 64, 512, 1000, 1024, 4096, 65536};
void RC4Sizes(benchmark::internal::Benchmark *b) {
    for (unsigned bytes : kRC4Sizes) b->Arg(static_cast<int>(bytes));
    b->ArgName("bytes");
}

// TK_RC4Crypt over one stream, calls of one size in place.
void BM_RC4(benchmark::State &state) {
    const unsigned size = static_cast<unsigned>(state.range(0));
    std::vector<unsigned char> key(16, 7), data(size, 0x61);
    TK_RC4Context ctx;
    TK_Item k = {key.data(), 16};
    TK_RC4SetKey(&ctx, &k);
    unsigned len;
    for (auto _ : state) {
        TK_RC4Crypt(&ctx, data.data(), &len, size, data.data(), size);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RC4)->Apply(RC4Sizes);

// The same work through the system's libcrypto in this process, so that
// both sides meet the same machine: the same key, sizes and calls.
void BM_PeerRC4(benchmark::State &state) {
    static OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER *base = OSSL_PROVIDER_load(nullptr, "default");
    const int size = static_cast<int>(state.range(0));
    EVP_CIPHER *rc4 = legacy && base ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> key(16, 7), data(size, 0x61);
    if (!rc4 || !ctx || EVP_EncryptInit_ex(ctx, rc4, nullptr, key.data(), nullptr) != 1) {
        state.SkipWithError("libcrypto has no RC4");
    } else {
        int len;
        for (auto _ : state) {
            EVP_EncryptUpdate(ctx, data.data(), &len, data.data(), size);
            benchmark::DoNotOptimize(data.data());
        }
        state.SetBytesProcessed(state.iterations() * size);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
}
BENCHMARK(BM_PeerRC4)->Apply(RC4Sizes);

double ThreadSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ours and libcrypto's RC4 in turns at each call size, the sizes in a new
// random order every round: a turn is about 64 KB of calls of one size on
// one side, timed on this thread's processor clock, and the two turns of a
// size in a round follow each other (the one that goes first alternating).
// On this loaded machine a stretch of seconds can make one side faster and
// the other slower; with the sizes taken in rounds, every size meets such a
// stretch alike, and the medians over the rounds give the machine's usual
// state. Each side's context is allocated, as the method layer allocates
// it. Counters per size: each side's median speed over the rounds (bytes a
// second) and the median of the rounds' ratios, the peer's time over ours
// (above 1: ours is faster).
void BM_RC4Turns(benchmark::State &state) {
    static OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER *base = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *rc4 = legacy && base ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
    struct Size {
        unsigned bytes, calls;
        std::vector<unsigned char> ours, peers;
        std::unique_ptr<TK_RC4Context> ctx;
        EVP_CIPHER_CTX *peer;
        std::vector<double> ourSpeed, peerSpeed, ratios;
    };
    std::vector<Size> sizes;
    std::vector<unsigned char> key(16, 7);
    TK_Item k = {key.data(), 16};
    bool ok = rc4 != nullptr;
    for (unsigned bytes : kRC4Sizes) {
        sizes.push_back({bytes,
                         std::max(1u, 65536 / bytes),
                         std::vector<unsigned char>(bytes, 0x61),
                         std::vector<unsigned char>(bytes, 0x61),
                         std::make_unique<TK_RC4Context>(),
                         EVP_CIPHER_CTX_new(),
                         {},
                         {},
                         {}});
        Size &size = sizes.back();
        TK_RC4SetKey(size.ctx.get(), &k);
        ok = ok && size.peer &&
             EVP_EncryptInit_ex(size.peer, rc4, nullptr, key.data(), nullptr) == 1;
    }
    auto ourTurn = [](Size &size) {
        const double start = ThreadSeconds();
        unsigned len;
        for (unsigned n = 0; n < size.calls; n++) {
            TK_RC4Crypt(size.ctx.get(), size.ours.data(), &len, size.bytes, size.ours.data(),
                        size.bytes);
            benchmark::DoNotOptimize(size.ours.data());
        }
        return ThreadSeconds() - start;
    };
    auto peerTurn = [](Size &size) {
        const double start = ThreadSeconds();
        int len;
        for (unsigned n = 0; n < size.calls; n++) {
            EVP_EncryptUpdate(size.peer, size.peers.data(), &len, size.peers.data(),
                              static_cast<int>(size.bytes));
            benchmark::DoNotOptimize(size.peers.data());
        }
        return ThreadSeconds() - start;
    };
    if (!ok) state.SkipWithError("libcrypto has no RC4");
    std::vector<size_t> order(sizes.size());
    for (size_t n = 0; n < order.size(); n++) order[n] = n;
    std::mt19937 shuffle(12345);
    bool oursFirst = true;
    for (auto _ : state) {
        if (!ok) break;
        std::shuffle(order.begin(), order.end(), shuffle);
        double spent = 0;
        for (size_t n : order) {
            Size &size = sizes[n];
            double o, p;
            if (oursFirst) {
                o = ourTurn(size);
                p = peerTurn(size);
            } else {
                p = peerTurn(size);
                o = ourTurn(size);
            }
            spent += o + p;
            // A turn the clock could not tell from nothing says nothing.
            if (o <= 0 || p <= 0) continue;
            const double bytes = double(size.calls) * size.bytes;
            size.ourSpeed.push_back(bytes / o);
            size.peerSpeed.push_back(bytes / p);
            size.ratios.push_back(p / o);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(spent);
    }
    for (Size &size : sizes) {
        const std::string at = "_" + std::to_string(size.bytes);
        state.counters["ours_bytes_per_second" + at] = MedianOf(size.ourSpeed);
        state.counters["peer_bytes_per_second" + at] = MedianOf(size.peerSpeed);
        state.counters["ratio" + at] = MedianOf(size.ratios);
        EVP_CIPHER_CTX_free(size.peer);
    }
    EVP_CIPHER_free(rc4);
}
BENCHMARK(BM_RC4Turns)->UseManualTime();

// CBC encryption of one block after another under `key`.
template <typename Context, typename Init, typename Update>
void EncryptCBC(benchmark::State &state, const std::vector<unsigned char> &key, Init init,
                Update update) {
    std::vector<unsigned char> iv(8, 1), in(kBlock, 0x61), out(kBlock);
    Context ctx;
    init(&ctx, key.data(), iv.data());
    unsigned len;
    for (auto _ : state) {
        update(&ctx, out.data(), &len, kBlock, in.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_DESCBC(benchmark::State &state) {
    EncryptCBC<TK_DESCBCContext>(state, std::vector<unsigned char>(8, 7), TK_DESCBCEncryptInit,
                                 TK_DESCBCEncryptUpdate);
}
BENCHMARK(BM_DESCBC);

void BM_DES3CBC(benchmark::State &state) {
    std::vector<unsigned char> key(24);
    for (int i = 0; i < 24; i++) key[i] = (unsigned char)(i * 37);
    EncryptCBC<TK_DES3CBCContext>(state, key, TK_DES3CBCEncryptInit, TK_DES3CBCEncryptUpdate);
}
BENCHMARK(BM_DES3CBC);

void BM_OpensslDESCBC(benchmark::State &state) {
    crypto_bench::ReportPeer(state, "openssl_bytes_per_second",
                             crypto_bench::OpensslEvpSpeed("des-cbc", true));
}
BENCHMARK(BM_OpensslDESCBC)->Iterations(1);

void BM_OpensslDES3CBC(benchmark::State &state) {
    crypto_bench::ReportPeer(state, "openssl_bytes_per_second",
                             crypto_bench::OpensslEvpSpeed("des-ede3-cbc", false));
}
BENCHMARK(BM_OpensslDES3CBC)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
