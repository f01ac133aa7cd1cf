// The private-key arithmetic: the RSA private operation by the Chinese
// remainder theorem runs the same products on the same addresses, and reads
// every table entry, whatever the exponent's bits; on the processor's wide
// kernels and on the portable ones alike.
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "crypto/algorithms/bignum.h"
#include "crypto/algorithms/bn_wide.h"
#include "crypto/testing/bn_hex.h"
#include "crypto/testing/peer.h"

using tk_test::Bytes;

namespace {

using tk_test::FromHex;
using tk_test::Num;
using tk_test::ToHex;
typedef std::tuple<int, long, long, long> Step;

// Records the trace of the calls made while it lives.
struct Recorder {
    std::vector<Step> steps;
    Recorder() {
        tk_wide::SetTrace(
            [](void *user, tk_wide::TraceStep step, long r, long a, long b) {
                static_cast<Recorder *>(user)->steps.emplace_back(step, r, a, b);
            },
            this);
    }
    ~Recorder() { tk_wide::SetTrace(nullptr, nullptr); }
};

size_t Count(const std::vector<Step> &steps, tk_wide::TraceStep step) {
    size_t n = 0;
    for (const Step &s : steps) n += std::get<0>(s) == step;
    return n;
}

// Restores the wide kernels whatever the test did.
struct Kernels {
    explicit Kernels(bool wide) { tk_wide::AllowWideKernels(wide); }
    ~Kernels() { tk_wide::AllowWideKernels(true); }
};

// Primes from python3 in pairs of bit lengths: both of eight words (the
// unrolled kernels of RSA-1024), of four (the row kernels), of seven and six
// words (the portable kernels, q on seven words with a zero top word), and
// of 89 and 127 bits. For each pair a base below pq, two exponent pairs of
// the primes' larger bit length, 100...001 and 111...111, and the expected
// result by python's integers.
TEST(PrivateArithmetic, SequenceOfStepsDoesNotDependOnTheExponent) {
    int status = 0;
    std::vector<std::string> lines = tk_test::Lines(tk_test::Python(R"(
from Cryptodome.Util.number import getPrime
from Cryptodome.Random import random
def crt(c, dp, dq, p, q):
    m1, m2 = pow(c, dp, p), pow(c, dq, q)
    return m2 + q * ((m1 - m2) * pow(q, -1, p) % p)
for pb, qb in [(512, 512), (256, 256), (385, 384), (127, 89)]:
    p, q = getPrime(pb), getPrime(qb)
    if p < q: p, q = q, p
    bits = max(p.bit_length(), q.bit_length())
    sparse, dense = (1 << (bits - 1)) | 1, (1 << bits) - 1
    c = random.randint(0, p * q - 1)
    print(" ".join("%x" % v for v in (p, q, pow(q, -1, p), c, sparse, dense,
                                      crt(c, sparse, sparse, p, q), crt(c, dense, dense, p, q))))
)",
                                                                    "", &status));
    ASSERT_EQ(0, status);
    ASSERT_EQ(4u, lines.size());
    const unsigned n = 33;
    for (const std::string &line : lines) {
        std::istringstream fields(line);
        std::string p, q, qinv, c, sparse, dense, r_sparse, r_dense;
        fields >> p >> q >> qinv >> c >> sparse >> dense >> r_sparse >> r_dense;
        const std::string what = "primes of " + std::to_string(4 * p.size()) + " and " +
                                 std::to_string(4 * q.size()) + " bits";
        for (bool wide : {true, false}) {
            Kernels kernels(wide);
            auto run = [&](const std::string &e, std::vector<Step> *steps) {
                Num r(2 * n);
                Recorder recorder;
                EXPECT_EQ(
                    0, TK_BNModExpCRT(r.data(), FromHex(c, 2 * n).data(), FromHex(p, n).data(),
                                      FromHex(q, n).data(), FromHex(e, n).data(),
                                      FromHex(e, n).data(), FromHex(qinv, n).data(), n, nullptr));
                *steps = recorder.steps;
                return ToHex(r);
            };
            std::vector<Step> a, b;
            const std::string kernels_used = wide ? " (wide kernels)" : " (portable kernels)";
            EXPECT_EQ(r_sparse, run(sparse, &a)) << line << kernels_used;
            EXPECT_EQ(r_dense, run(dense, &b)) << line << kernels_used;
            EXPECT_TRUE(a == b) << "the steps differ for " << what << kernels_used;
            // Squares (more than p has bits), products and table reads all
            // took place and were seen.
            EXPECT_GT(Count(a, tk_wide::kTraceSqr), 4 * p.size());
            EXPECT_GT(Count(a, tk_wide::kTraceMul), 0u);
            EXPECT_GT(Count(a, tk_wide::kTraceRead), Count(a, tk_wide::kTraceMul));
        }
    }
}

}  // namespace
