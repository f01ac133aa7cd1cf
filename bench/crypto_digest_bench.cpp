// MD5 and MD2 throughput, next to openssl's MD5 and pycryptodome's MD2.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/crypto_peer_speed.h"
#include "crypto/algorithms/md2.h"
#include "crypto/algorithms/md5.h"

namespace {

const size_t kBlock = 8192;

void BM_MD5(benchmark::State& state) {
  std::vector<unsigned char> data(kBlock, 0x61), out(16);
  TK_MD5Context ctx;
  TK_MD5Init(&ctx);
  for (auto _ : state) {
    TK_MD5Update(&ctx, data.data(), kBlock);
    benchmark::DoNotOptimize(ctx.state);
  }
  TK_MD5Final(&ctx, out.data());
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MD5);

void BM_MD2(benchmark::State& state) {
  std::vector<unsigned char> data(kBlock, 0x61), out(16);
  TK_MD2Context ctx;
  TK_MD2Init(&ctx);
  for (auto _ : state) {
    TK_MD2Update(&ctx, data.data(), kBlock);
    benchmark::DoNotOptimize(ctx.state);
  }
  TK_MD2Final(&ctx, out.data());
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MD2);

void BM_OpensslMD5(benchmark::State& state) {
  crypto_bench::ReportPeer(state, "openssl_bytes_per_second", crypto_bench::OpensslEvpSpeed("md5", false));
}
BENCHMARK(BM_OpensslMD5)->Iterations(1);

void BM_PycryptodomeMD2(benchmark::State& state) {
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
)", "");
  crypto_bench::ReportPeer(state, "pycryptodome_bytes_per_second", std::atof(out.c_str()));
}
BENCHMARK(BM_PycryptodomeMD2)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
