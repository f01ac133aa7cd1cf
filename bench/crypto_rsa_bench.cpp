// RSA-1024 private (CRT) and public operations. The raw block operations
// are the toolkit's own figures; beside `openssl speed rsa1024` stand the
// signature and verification it measures, done the same way: a 36-byte
// message in a PKCS #1 block of type 1, signed with the private key and
// checked with the public one before it is given out, and verified by
// undoing the public operation and comparing padding and message.
// The private operations on one context are blinded as openssl speed's
// signatures are: a blinding pair made at the first block, squared for each
// later one, made afresh every 32. A context used for a single block (one
// signature) pays for its pair alone: BM_RSA1024PrivateOneBlock.
#include <benchmark/benchmark.h>

#include <cstring>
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

TK_RSAPrivateKey PrivateKey() {
    TK_RSAKeyPair *kp = TheKey().pair;
    return {kp->modulus,
            {kp->prime[0], kp->prime[1]},
            {kp->prime_exponent[0], kp->prime_exponent[1]},
            kp->coefficient};
}

TK_RSAPublicKey PublicKey() {
    TK_RSAKeyPair *kp = TheKey().pair;
    return {kp->modulus, kp->public_exponent};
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
    TK_RSAPrivateKey key = PrivateKey();
    TK_RSAPrivateContext ctx;
    TK_RSAPrivateInit(&ctx, &key);
    Blocks(state, &ctx, TK_RSAPrivateBlock);
}
BENCHMARK(BM_RSA1024Private);

// Init and one block, as for one signature: the blinding pair's own
// exponentiation included.
void BM_RSA1024PrivateOneBlock(benchmark::State &state) {
    TK_RSAPrivateKey key = PrivateKey();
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
    TK_RSAPublicKey key = PublicKey();
    TK_RSAPublicContext ctx;
    TK_RSAPublicInit(&ctx, &key);
    Blocks(state, &ctx, TK_RSAPublicBlock);
}
BENCHMARK(BM_RSA1024Public);

// The 128-byte PKCS #1 block of type 1 around a message.
std::vector<unsigned char> SignatureBlock(const unsigned char *message, size_t length) {
    std::vector<unsigned char> block(128, 0xff);
    block[0] = 0;
    block[1] = 1;
    block[127 - length] = 0;
    std::memcpy(block.data() + 128 - length, message, length);
    return block;
}

const unsigned char kMessage[36] = {'a', 'n', 'y', ' ', 't', 'h', 'i', 'r', 't', 'y', '-', 's',
                                    'i', 'x', ' ', 'b', 'y', 't', 'e', 's', ' ', 'o', 'f', ' ',
                                    'a', ' ', 'd', 'i', 'g', 'e', 's', 't', ' ', 'p', 'a', 'i'};

void BM_RSA1024Sign(benchmark::State &state) {
    TK_RSAPrivateKey key = PrivateKey();
    TK_RSAPublicKey pub = PublicKey();
    TK_RSAPrivateContext ctx;
    TK_RSAPrivateInit(&ctx, &key);
    TK_RSAPublicContext check;
    TK_RSAPublicInit(&check, &pub);
    std::vector<unsigned char> signature(128), back(128);
    unsigned len;
    for (auto _ : state) {
        std::vector<unsigned char> block = SignatureBlock(kMessage, sizeof kMessage);
        TK_RSAPrivateBlock(&ctx, signature.data(), &len, 128, block.data(), nullptr);
        TK_RSAPublicBlock(&check, back.data(), &len, 128, signature.data(), nullptr);
        if (back != block) state.SkipWithError("a signature did not check");
        benchmark::DoNotOptimize(signature.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RSA1024Sign);

void BM_RSA1024Verify(benchmark::State &state) {
    TK_RSAPrivateKey key = PrivateKey();
    TK_RSAPublicKey pub = PublicKey();
    std::vector<unsigned char> block = SignatureBlock(kMessage, sizeof kMessage);
    std::vector<unsigned char> signature(128), back(128);
    unsigned len;
    TK_RSAPrivateContext signer;
    TK_RSAPrivateInit(&signer, &key);
    TK_RSAPrivateBlock(&signer, signature.data(), &len, 128, block.data(), nullptr);
    TK_RSAPublicContext ctx;
    TK_RSAPublicInit(&ctx, &pub);
    for (auto _ : state) {
        TK_RSAPublicBlock(&ctx, back.data(), &len, 128, signature.data(), nullptr);
        bool padded = back[0] == 0 && back[1] == 1 && back[127 - sizeof kMessage] == 0;
        for (size_t i = 2; padded && i < 127 - sizeof kMessage; i++) padded = back[i] == 0xff;
        if (!padded || std::memcmp(back.data() + 128 - sizeof kMessage, kMessage, sizeof kMessage))
            state.SkipWithError("the signature did not verify");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RSA1024Verify);

void BM_OpensslRSA1024(benchmark::State &state) {
    auto speed = crypto_bench::OpensslRsa1024();
    for (auto _ : state) benchmark::DoNotOptimize(speed);
    state.counters["openssl_private_per_second"] = speed.first;
    state.counters["openssl_public_per_second"] = speed.second;
}
BENCHMARK(BM_OpensslRSA1024)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
