// MD5 and MD2 throughput, next to openssl's MD5 and pycryptodome's MD2.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "bench/crypto_peer_speed.h"
#include "crypto/algorithms/md2.h"
#include "crypto/algorithms/md5.h"

namespace {

// Each row hashes the same 8192-byte block into one running digest, so it shows bulk speed, with
// setup and final padding outside the timed loop. The toolkit's digests share one template,
// libcrypto's loop mirrors it, and the Python row times itself and reports a counter.
const size_t kBlock = 8192;

// One digest over one block after another.
template <typename Context, typename Init, typename Update, typename Final>
void Digest(benchmark::State &state, Init init, Update update, Final final) {
    // MD5 and MD2 both give 16 bytes; 0x61 is the "a" the Python script hashes.
    std::vector<unsigned char> data(kBlock, 0x61), out(16);
    Context ctx;
    init(&ctx);
    for (auto _ : state) {
        update(&ctx, data.data(), kBlock);
        benchmark::DoNotOptimize(ctx.state);
    }
    final(&ctx, out.data());
    state.SetBytesProcessed(state.iterations() * kBlock);
}

void BM_MD5(benchmark::State &state) {
    Digest<TK_MD5Context>(state, TK_MD5Init, TK_MD5Update, TK_MD5Final);
}
BENCHMARK(BM_MD5);

// The same digest through the system's libcrypto in this process, so that
// both sides meet the same machine.
void BM_PeerMD5(benchmark::State &state) {
    std::vector<unsigned char> data(kBlock, 0x61), out(EVP_MAX_MD_SIZE);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // A null context short-circuits before the init call.
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        state.SkipWithError("libcrypto has no MD5");
    } else {
        for (auto _ : state) {
            EVP_DigestUpdate(ctx, data.data(), kBlock);
            benchmark::DoNotOptimize(ctx);
        }
        unsigned len;
        EVP_DigestFinal_ex(ctx, out.data(), &len);
        state.SetBytesProcessed(state.iterations() * kBlock);
    }
    // Freeing null is a no-op, so both branches may end here.
    EVP_MD_CTX_free(ctx);
}
BENCHMARK(BM_PeerMD5);

void BM_MD2(benchmark::State &state) {
    Digest<TK_MD2Context>(state, TK_MD2Init, TK_MD2Update, TK_MD2Final);
}
BENCHMARK(BM_MD2);

void BM_PycryptodomeMD2(benchmark::State &state) {
    // The script's literal 8192 has to follow kBlock.
    std::string out = tk_test::Python(R"(
import time
from Cryptodome.Hash import MD2
data = b"a" * 8192
h = MD2.new()
n, start = 0, time.perf_counter()
while time.perf_counter() - start < 1.0:
    h.update(data)
    n += 1
print(n * 8192 / (time.perf_counter() - start))
)",
                                      "");
    // Output that doesn't start with a number becomes 0.
    crypto_bench::ReportPeer(state, "pycryptodome_bytes_per_second", std::atof(out.c_str()));
}
// Fixed at one iteration, since a rerun to calibrate would repeat the one-second script.
BENCHMARK(BM_PycryptodomeMD2)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
