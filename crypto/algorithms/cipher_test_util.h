// Drives the toolkit's ciphers over whole messages for the tests.
#pragma once

#include <algorithm>
#include <functional>

#include "crypto/testing/peer.h"

namespace tk_test {

// An Update/Final pair of one cipher direction, fed in pieces of `piece`
// bytes (0: all at once); answers the whole output.
typedef std::function<int(unsigned char *, unsigned int *, unsigned int, const unsigned char *,
                          unsigned int)>
    UpdateFn;
typedef std::function<int(unsigned char *, unsigned int *, unsigned int)> FinalFn;

// Advances through out by the length each Update reports, then lets Final write behind it. A
// failing Update gives an empty result and leaves final_status unset; a failing Final is reported
// only through final_status.
inline Bytes RunCipher(const UpdateFn &update, const FinalFn &final, const Bytes &in,
                       size_t piece = 0, int *final_status = nullptr) {
    // The spare 32 bytes leave room beyond the message length, which these unpadded ciphers never
    // exceed.
    Bytes out(in.size() + 32);
    size_t done = 0;
    if (piece == 0) piece = std::max<size_t>(in.size(), 1);
    for (size_t i = 0; i < in.size(); i += piece) {
        unsigned int len = 0;
        // The last piece may be shorter than the others.
        unsigned int n = (unsigned)std::min(piece, in.size() - i);
        int status =
            update(out.data() + done, &len, (unsigned)(out.size() - done), in.data() + i, n);
        if (status) return Bytes();
        done += len;
    }
    unsigned int len = 0;
    int status = final(out.data() + done, &len, (unsigned)(out.size() - done));
    if (final_status) *final_status = status;
    done += len;
    out.resize(done);
    return out;
}

// Runs the openssl command line without padding, so its output has the same length as the input. A
// failure returns the command as text, which makes the caller's comparison fail and show it.
inline std::string OpensslEnc(const std::string &cipher, const Bytes &key, const Bytes *iv,
                              const Bytes &in, bool legacy, bool decrypt = false) {
    std::string cmd = "openssl enc -" + cipher + (decrypt ? " -d" : "") + " -nopad -K " + Hex(key) +
                      (iv ? " -iv " + Hex(*iv) : "") +
                      (legacy ? " -provider legacy -provider default" : "");
    int status = 0;
    Bytes out = Run(cmd, in, &status);
    return status == 0 ? Hex(out) : "openssl failed: " + cmd;
}

}  // namespace tk_test
