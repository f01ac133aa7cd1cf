// The ASN.1 codec and the key and method layers on top of it: decoding and
// re-encoding a certificate-sized structure, recoding BER to DER, turning a
// PKCS #8 key into its SubjectPublicKeyInfo, and MD5-with-RSA signatures
// through algorithm objects.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/core/tk_algorithm.h"

namespace {

// Runs the ASN.1 codec over one made-up structure and the key and signature calls over one
// generated RSA key. A template, kShape, drives encoding, decoding and recoding alike: the last
// number of each entry is a slot in an array of pointers, which Values fills for encoding and
// BM_BERDecode points at empty targets. Encoded supplies the input for the decoding benchmarks,
// and TestKeyPKCS8 supplies the key for the other two. Inputs are prepared before the timed loops.
typedef std::vector<unsigned char> Bytes;

// Closes a list of entries; kShape needs it twice, once for the inner sequence and once for the
// outer one.
const TK_ASN1Entry kEnd = {TK_ASN1_END, nullptr, nullptr, 0};

// SEQUENCE { INTEGER, SET OF OCTET STRING (one per name part), BIT STRING, UTCTime }
const TK_ASN1Entry kShape[] = {
    {0x30, nullptr, nullptr, 0},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 1},
    {0x30, nullptr, nullptr, 2},
    {0x04, TK_BERGetContents, TK_DERPutContents, 3},
    {0x04, TK_BERGetContents, TK_DERPutContents, 4},
    {0x04, TK_BERGetContents, TK_DERPutContents, 5},
    {0x04, TK_BERGetContents, TK_DERPutContents, 6},
    kEnd,
    {0x03, TK_BERGetBitString, TK_DERPutBitString, 7},
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, 8},
    kEnd,
};

// The array holds pointers to this object's own members, so a copy would still point into the
// original. Slots 0 and 2 stay null because they belong to the two sequences, which have no value
// of their own. The four name parts share one item.
struct Values {
    Bytes serial = Bytes(16, 0x9c), part = Bytes(40, 'n'), key = Bytes(140, 0x5a);
    TK_Item s{}, p{};
    TK_BitString bits{};
    TK_Time when = 900000000;
    void *values[9] = {};
    Values() {
        s = {serial.data(), (unsigned)serial.size()};
        p = {part.data(), (unsigned)part.size()};
        bits = {key.data(), (unsigned)key.size(), 0};
        void *v[9] = {nullptr, &s, nullptr, &p, &p, &p, &p, &bits, &when};
        for (int i = 0; i < 9; i++) values[i] = v[i];
    }
};

// The encoder allocates the output, so it is copied into a vector and then released with TK_Free.
Bytes Encoded() {
    Values v;
    TK_Item out = {};
    TK_DEREncode(&out, kShape, v.values);
    Bytes b(out.data, out.data + out.len);
    TK_Free(out.data);
    return b;
}

void BM_DEREncode(benchmark::State &state) {
    Values v;
    // By DER's rules the contents take 19 bytes for the integer (a zero byte goes before its high
    // first bit), 171 for the names, 144 for the bit string and about 15 for the time, which
    // leaves ample room here.
    unsigned char buffer[1024];
    unsigned len = 0;
    for (auto _ : state) {
        TK_DEREncodeToBuffer(buffer, &len, sizeof buffer, kShape, v.values);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(state.iterations() * len);
}
BENCHMARK(BM_DEREncode);

void BM_BERDecode(benchmark::State &state) {
    Bytes der = Encoded();
    TK_Item serial, parts[4];
    TK_BitString bits;
    TK_Time when;
    // Same slot numbers as in Values, but each name part has a target of its own, so none
    // overwrites another.
    void *targets[9] = {nullptr,   &serial,   nullptr, &parts[0], &parts[1],
                        &parts[2], &parts[3], &bits,   &when};
    for (auto _ : state) {
        TK_BERDecode(nullptr, kShape, targets, der.data(), (unsigned)der.size());
        benchmark::DoNotOptimize(when);
    }
    state.SetBytesProcessed(state.iterations() * der.size());
}
BENCHMARK(BM_BERDecode);

void BM_BERToDERIndefinite(benchmark::State &state) {
    Bytes der = Encoded();
    // The same element with an indefinite outer length.
    Bytes ber = {0x30, 0x80};
    unsigned total, tag, extra;
    TK_Item contents;
    // Only the contents are wanted, without the outer tag and length, which the indefinite form
    // replaces.
    TK_BERParseTagLength(&total, &tag, &extra, &contents, der.data(), (unsigned)der.size());
    ber.insert(ber.end(), contents.data, contents.data + contents.len);
    // Two zero bytes end an indefinite length. With the two bytes in front they add four, as many
    // as the definite header of contents between 256 and 65535 bytes long.
    ber.insert(ber.end(), {0, 0});
    for (auto _ : state) {
        TK_Item out = {};
        TK_BERToDER(&out, kShape, nullptr, ber.data(), (unsigned)ber.size());
        TK_Free(out.data);
    }
    state.SetBytesProcessed(state.iterations() * ber.size());
}
BENCHMARK(BM_BERToDERIndefinite);

// A 1024-bit key made once by the toolkit's own generator.
Bytes TestKeyPKCS8() {
    // Kept between calls, so both key benchmarks use the same key and it is generated once. If the
    // export fails it stays empty, and the next call tries again.
    static Bytes pkcs8;
    if (!pkcs8.empty()) return pkcs8;
    TK_AlgorithmObject *random = nullptr, *gen = nullptr;
    TK_KeyObject *pub = nullptr, *priv = nullptr;
    TK_CreateAlgorithm(&random);
    TK_SetAlgorithmInfo(random, TK_AI_MD5Random, nullptr);
    TK_RandomInit(random, TK_ToolkitChooser, nullptr);
    // A fixed seed, 1 followed by 31 zeroes, is the only input given to the random object here.
    unsigned char seed[32] = {1};
    TK_RandomUpdate(random, seed, sizeof seed, nullptr);
    // The public exponent 65537, most significant byte first: 1 * 65536 + 0 * 256 + 1.
    unsigned char e[] = {1, 0, 1};
    TK_RSAKeyGenParams params = {1024, {e, 3}};
    TK_CreateAlgorithm(&gen);
    TK_SetAlgorithmInfo(gen, TK_AI_RSAKeyGen, &params);
    TK_GenerateInit(gen, TK_ToolkitChooser, nullptr);
    TK_CreateKey(&pub);
    TK_CreateKey(&priv);
    TK_GenerateKeypair(gen, pub, priv, random, nullptr);
    void *der = nullptr;
    // The bytes are copied while priv still exists. The item is reached through the key and is not
    // freed separately.
    if (TK_GetKeyInfo(&der, priv, TK_KI_RSAPrivateBER) == 0) {
        TK_Item *item = static_cast<TK_Item *>(der);
        pkcs8.assign(item->data, item->data + item->len);
    }
    TK_DestroyKey(&pub);
    TK_DestroyKey(&priv);
    TK_DestroyAlgorithm(&gen);
    TK_DestroyAlgorithm(&random);
    return pkcs8;
}

void BM_PKCS8ToSPKI(benchmark::State &state) {
    Bytes pkcs8 = TestKeyPKCS8();
    TK_Item der = {pkcs8.data(), (unsigned)pkcs8.size()};
    for (auto _ : state) {
        // A new key object each round, so nothing worked out for an earlier one can be reused. It
        // is given only the private form, from which the public form is then requested.
        TK_KeyObject *key = nullptr;
        TK_CreateKey(&key);
        TK_SetKeyInfo(key, TK_KI_RSAPrivateBER, &der);
        void *spki = nullptr;
        TK_GetKeyInfo(&spki, key, TK_KI_RSAPublicBER);
        benchmark::DoNotOptimize(spki);
        TK_DestroyKey(&key);
    }
}
BENCHMARK(BM_PKCS8ToSPKI);

void BM_SignVerifyMD5WithRSA(benchmark::State &state) {
    Bytes pkcs8 = TestKeyPKCS8();
    TK_Item der = {pkcs8.data(), (unsigned)pkcs8.size()};
    TK_KeyObject *key = nullptr;
    TK_CreateKey(&key);
    TK_SetKeyInfo(key, TK_KI_RSAPrivateBER, &der);
    Bytes data(1024, 'd');
    // A signature is as long as the modulus: 1024 bits are 128 bytes.
    unsigned char sig[128];
    for (auto _ : state) {
        // The object is created and set up inside the loop, once for signing and again for
        // verifying, so the figure covers that cost as well as the MD5 and RSA work.
        TK_AlgorithmObject *alg = nullptr;
        TK_CreateAlgorithm(&alg);
        TK_SetAlgorithmInfo(alg, TK_AI_MD5WithRSA, nullptr);
        TK_SignInit(alg, key, TK_ToolkitChooser, nullptr);
        TK_SignUpdate(alg, data.data(), (unsigned)data.size(), nullptr);
        unsigned n = 0;
        TK_SignFinal(alg, sig, &n, sizeof sig, nullptr, nullptr);
        TK_DestroyAlgorithm(&alg);
        TK_CreateAlgorithm(&alg);
        TK_SetAlgorithmInfo(alg, TK_AI_MD5WithRSA, nullptr);
        // The same key object serves both directions, although only the private form was loaded
        // into it.
        TK_VerifyInit(alg, key, TK_ToolkitChooser, nullptr);
        TK_VerifyUpdate(alg, data.data(), (unsigned)data.size(), nullptr);
        // Takes the length that TK_SignFinal stored in n, and needs the same data bytes as were
        // signed.
        benchmark::DoNotOptimize(TK_VerifyFinal(alg, sig, n, nullptr, nullptr));
        TK_DestroyAlgorithm(&alg);
    }
    TK_DestroyKey(&key);
}
BENCHMARK(BM_SignVerifyMD5WithRSA);

}  // namespace

BENCHMARK_MAIN();
