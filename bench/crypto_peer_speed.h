// Reference speeds measured in the same run as the toolkit's benchmarks:
// `openssl speed` for the algorithms it carries, pycryptodome for MD2.
// Each shows up as its own benchmark row whose counters hold the peer's figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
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

// {sign/s, verify/s} of `openssl speed rsa1024`.
inline std::pair<double, double> OpensslRsa1024() {
    std::string out = tk_test::RunText("openssl speed -mr -seconds 1 rsa1024", "");
    for (const std::string &line : tk_test::Lines(out)) {
        if (line.rfind("+F2:", 0) != 0) continue;
        std::istringstream s(line.substr(4));
        std::string idx, bits, sign, verify;
        std::getline(s, idx, ':');
        std::getline(s, bits, ':');
        std::getline(s, sign, ':');
        std::getline(s, verify, ':');
        return {std::atof(sign.c_str()), std::atof(verify.c_str())};
    }
    return {0, 0};
}

// Reports a peer's figure as a one-iteration benchmark row.
inline void ReportPeer(benchmark::State &state, const char *counter, double value) {
    for (auto _ : state) benchmark::DoNotOptimize(value);
    state.counters[counter] = value;
}

}  // namespace crypto_bench
