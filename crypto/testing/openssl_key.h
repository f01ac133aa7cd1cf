// A test-time RSA key made by the openssl command: the key file, its PKCS #8
// DER and the DER SubjectPublicKeyInfo that openssl derives from it.
#pragma once

#include <memory>
#include <string>

#include "crypto/testing/peer.h"

namespace tk_test {

struct OpenSSLKey {
    TempFile pem;  // private key, PEM
    TempFile public_pem;
    Bytes pkcs8;  // PrivateKeyInfo, DER
    Bytes spki;   // SubjectPublicKeyInfo, DER
    bool ok = false;
};

// One key per test program, made at first use.
inline const OpenSSLKey &TestKey(int bits = 1024) {
    static std::unique_ptr<OpenSSLKey> key;
    if (key) return *key;
    key.reset(new OpenSSLKey);
    int s1 = -1, s2 = -1, s3 = -1, s4 = -1;
    Run("openssl genrsa -out " + key->pem.path + " " + std::to_string(bits), {}, &s1);
    key->pkcs8 = Run("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + key->pem.path, {}, &s2);
    key->spki = Run("openssl rsa -pubout -outform DER -in " + key->pem.path, {}, &s3);
    Run("openssl rsa -pubout -out " + key->public_pem.path + " -in " + key->pem.path, {}, &s4);
    key->ok = s1 == 0 && s2 == 0 && s3 == 0 && s4 == 0 && !key->pkcs8.empty() && !key->spki.empty();
    return *key;
}

}  // namespace tk_test
