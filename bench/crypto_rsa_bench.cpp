// RSA-1024 private (CRT) and public operations. The raw block operations
// are the toolkit's own figures; beside them stand the signature and
// verification `openssl speed rsa1024` measures, done the same way by the
// toolkit and by the system's libcrypto with the same key: a 36-byte
// message in a PKCS #1 block of type 1, signed with the private key and
// checked with the public one before it is given out, and verified by
// undoing the public operation and comparing padding and message.
// The private operations on one context are blinded as libcrypto's
// signatures are: a blinding pair made at the first block, squared for each
// later one, made afresh every 32. A context used for a single block (one
// signature) pays for its pair alone: BM_RSA1024PrivateOneBlock.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <random>
#include <vector>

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

// The benchmark's key as libcrypto's, from the same numbers.
struct PeerKey {
    EVP_PKEY *key = nullptr;
    PeerKey() {
        TK_RSAKeyPair *kp = TheKey().pair;
        OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
        std::vector<BIGNUM *> numbers;
        auto push = [&](const char *name, const TK_Item &item) {
            BIGNUM *bn = BN_bin2bn(item.data, (int)item.len, nullptr);
            numbers.push_back(bn);
            OSSL_PARAM_BLD_push_BN(build, name, bn);
        };
        push(OSSL_PKEY_PARAM_RSA_N, kp->modulus);
        push(OSSL_PKEY_PARAM_RSA_E, kp->public_exponent);
        push(OSSL_PKEY_PARAM_RSA_D, kp->private_exponent);
        push(OSSL_PKEY_PARAM_RSA_FACTOR1, kp->prime[0]);
        push(OSSL_PKEY_PARAM_RSA_FACTOR2, kp->prime[1]);
        push(OSSL_PKEY_PARAM_RSA_EXPONENT1, kp->prime_exponent[0]);
        push(OSSL_PKEY_PARAM_RSA_EXPONENT2, kp->prime_exponent[1]);
        push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, kp->coefficient);
        OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(build);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        if (params && ctx && EVP_PKEY_fromdata_init(ctx) == 1 &&
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) != 1)
            key = nullptr;
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(build);
        for (BIGNUM *bn : numbers) BN_free(bn);
    }
};

EVP_PKEY *ThePeerKey() {
    static PeerKey key;
    return key.key;
}

// A libcrypto context with raw PKCS #1 padding (type 1 for signing) around
// the message: the block the toolkit's benchmarks sign.
EVP_PKEY_CTX *PeerContext(bool sign) {
    EVP_PKEY_CTX *ctx = ThePeerKey() ? EVP_PKEY_CTX_new(ThePeerKey(), nullptr) : nullptr;
    if (!ctx) return nullptr;
    if ((sign ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_recover_init(ctx)) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1) {
        EVP_PKEY_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// libcrypto signing the message with the same key: it blinds, and checks
// each signature with the public key before giving it out. The first
// signature must be the toolkit's, byte for byte.
void BM_PeerRSA1024Sign(benchmark::State &state) {
    EVP_PKEY_CTX *ctx = PeerContext(true);
    if (!ctx) {
        state.SkipWithError("libcrypto took no key");
        return;
    }
    std::vector<unsigned char> signature(128), ours(128);
    {
        TK_RSAPrivateKey key = PrivateKey();
        TK_RSAPrivateContext mine;
        TK_RSAPrivateInit(&mine, &key);
        std::vector<unsigned char> block = SignatureBlock(kMessage, sizeof kMessage);
        unsigned len;
        TK_RSAPrivateBlock(&mine, ours.data(), &len, 128, block.data(), nullptr);
    }
    bool same = true;
    for (auto _ : state) {
        size_t len = signature.size();
        if (EVP_PKEY_sign(ctx, signature.data(), &len, kMessage, sizeof kMessage) != 1 ||
            len != 128) {
            state.SkipWithError("libcrypto did not sign");
            break;
        }
        same = same && signature == ours;
        if (!same) state.SkipWithError("libcrypto's signature is not the toolkit's");
        benchmark::DoNotOptimize(signature.data());
    }
    EVP_PKEY_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerRSA1024Sign);

// libcrypto verifying the signature with the same key: the public
// operation undone and padding and message compared.
void BM_PeerRSA1024Verify(benchmark::State &state) {
    EVP_PKEY_CTX *signer = PeerContext(true), *ctx = PeerContext(false);
    std::vector<unsigned char> signature(128), back(128);
    size_t len = signature.size();
    if (!signer || !ctx ||
        EVP_PKEY_sign(signer, signature.data(), &len, kMessage, sizeof kMessage) != 1) {
        state.SkipWithError("libcrypto took no key");
    } else {
        for (auto _ : state) {
            size_t got = back.size();
            if (EVP_PKEY_verify_recover(ctx, back.data(), &got, signature.data(), len) != 1 ||
                got != sizeof kMessage || std::memcmp(back.data(), kMessage, got)) {
                state.SkipWithError("the signature did not verify");
                break;
            }
            benchmark::DoNotOptimize(back.data());
        }
    }
    EVP_PKEY_CTX_free(signer);
    EVP_PKEY_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerRSA1024Verify);

}  // namespace

BENCHMARK_MAIN();
