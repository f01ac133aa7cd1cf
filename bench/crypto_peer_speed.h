// Reference speeds measured in the same run as the toolkit's benchmarks:
// `openssl speed` for the DES ciphers, pycryptodome for MD2 (RC4, MD5 and
// RSA are set against libcrypto inside their own benchmarks).
// Each shows up as its own benchmark row whose counters hold the peer's figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "crypto/testing/peer.h"

namespace crypto_bench {

// Bytes per second of `openssl speed -evp <cipher>` over 8192-byte blocks.
inline double OpensslEvpSpeed(const std::string &name, bool legacy) {
    std::string cmd = "openssl speed -mr -seconds 1 -bytes 8192 " +
                      std::string(legacy ? "-provider legacy -provider default " : "") + "-evp " +
                      name;
    std::string out = tk_test::RunText(cmd, "");
    for (const std::string &line : tk_test::Lines(out)) {
        if (line.rfind("+F:", 0) != 0) continue;
        size_t last = line.rfind(':');
        return std::atof(line.c_str() + last + 1);
    }
    return 0;
}

// Reports a peer's figure as a one-iteration benchmark row.
inline void ReportPeer(benchmark::State &state, const char *counter, double value) {
    for (auto _ : state) benchmark::DoNotOptimize(value);
    state.counters[counter] = value;
}

}  // namespace crypto_bench
