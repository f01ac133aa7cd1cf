// Test-time helpers: big numbers of the toolkit written as hexadecimal, so
// a case reads as the figures an independent tool prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/algorithms/bignum.h"
#include "crypto/testing/peer.h"

namespace tk_test {

typedef std::vector<TK_BNDigit> Num;

// `hex` in n digits.
inline Num FromHex(const std::string &hex, unsigned n) {
    Bytes b = Unhex(hex.size() % 2 ? "0" + hex : hex);
    Num r(n);
    EXPECT_EQ(0, TK_BNFromBytes(r.data(), n, b.data(), (unsigned)b.size())) << hex;
    return r;
}

// Lower case, without leading zeros; "0" for zero.
inline std::string ToHex(const Num &a) {
    Bytes b(a.size() * 2);
    EXPECT_EQ(0, TK_BNToBytes(b.data(), (unsigned)b.size(), a.data(), (unsigned)a.size()));
    std::string s = Hex(b);
    size_t i = s.find_first_not_of('0');
    return i == std::string::npos ? "0" : s.substr(i);
}

}  // namespace tk_test
