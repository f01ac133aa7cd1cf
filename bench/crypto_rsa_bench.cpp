// RSA-1024 private (CRT) and public operations, next to `openssl speed rsa1024`.
// The private operations on one context are blinded as openssl speed's
// signatures are: a blinding pair made at the first block, squared for each
// later one, made afresh every 32. A context used for a single block (one
// signature) pays for its pair alone: BM_RSA1024PrivateOneBlock.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/crypto_peer_speed.h"
#include "crypto/algorithms/rsa.h"

namespace {

struct Key {
    TK_RSAKeyGenContext gen;
    TK_RSAKeyPair *pair = nullptr;
    Key() {
        unsigned char e[3] = {1, 0, 1};
        TK_RSAKeyGenParams params = {1024, {e, 3}};
        TK_RSAKeyGenInit(&gen, &params);
        std::mt19937 rng(1024);
        std::vector<unsigned char> random(TK_RSAKeyGenRandomLength(1024));
        for (auto &b : random) b = (unsigned char)rng();
        TK_RSAKeyGenerate(&gen, &pair, random.data(), nullptr);
    }
};

Key &TheKey() {
    static Key key;
    return key;
}

// One 128-byte block operation after another with a set-up context.
template <typename Context, typename Operation>
void Blocks(benchmark::State &state, Context *ctx, Operation operation) {
    std::vector<unsigned char> block(128, 0x5a), out(128);
    block[0] = 0;
    unsigned len;
    for (auto _ : state) {
        operation(ctx, out.data(), &len, 128, block.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RSA1024Private(benchmark::State &state) {
    TK_RSAKeyPair *kp = TheKey().pair;
    TK_RSAPrivateKey key = {kp->modulus,
                            {kp->prime[0], kp->prime[1]},
                            {kp->prime_exponent[0], kp->prime_exponent[1]},
                            kp->coefficient};
    TK_RSAPrivateContext ctx;
    TK_RSAPrivateInit(&ctx, &key);
    Blocks(state, &ctx, TK_RSAPrivateBlock);
}
BENCHMARK(BM_RSA1024Private);

// Init and one block, as for one signature: the blinding pair's own
// exponentiation included.
void BM_RSA1024PrivateOneBlock(benchmark::State &state) {
    TK_RSAKeyPair *kp = TheKey().pair;
    TK_RSAPrivateKey key = {kp->modulus,
                            {kp->prime[0], kp->prime[1]},
                            {kp->prime_exponent[0], kp->prime_exponent[1]},
                            kp->coefficient};
    std::vector<unsigned char> block(128, 0x5a), out(128);
    block[0] = 0;
    unsigned len;
    for (auto _ : state) {
        TK_RSAPrivateContext ctx;
        TK_RSAPrivateInit(&ctx, &key);
        TK_RSAPrivateBlock(&ctx, out.data(), &len, 128, block.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RSA1024PrivateOneBlock);

void BM_RSA1024Public(benchmark::State &state) {
    TK_RSAKeyPair *kp = TheKey().pair;
    TK_RSAPublicKey key = {kp->modulus, kp->public_exponent};
    TK_RSAPublicContext ctx;
    TK_RSAPublicInit(&ctx, &key);
    Blocks(state, &ctx, TK_RSAPublicBlock);
}
BENCHMARK(BM_RSA1024Public);

void BM_OpensslRSA1024(benchmark::State &state) {
    auto speed = crypto_bench::OpensslRsa1024();
    for (auto _ : state) benchmark::DoNotOptimize(speed);
    state.counters["openssl_private_per_second"] = speed.first;
    state.counters["openssl_public_per_second"] = speed.second;
}
BENCHMARK(BM_OpensslRSA1024)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
