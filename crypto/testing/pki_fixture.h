// A small certification hierarchy made at test time by the openssl command:
// a root, an intermediate CA under it, leaf certificates under the
// intermediate and under the root (some revoked, some short-lived: leaf,
// revoked, short, gone; rleaf, rrevoked, rshort, rgone), a stranger root nobody trusts with a
// leaf of its own, and v1 CRLs from `openssl ca -gencrl`. Keys are 1024-bit
// RSA (PKCS #8 DER beside the PEM as NAME.p8 for root, inter and leaf),
// signatures MD5 with RSA, certificates X.509 v1.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "crypto/testing/peer.h"

namespace tk_test {

// Python that walks DER on its own: tlv(b, i) answers an element, the start
// of its contents and its end; items(b) the elements inside b's first one.
constexpr const char *kPythonDerWalk =
    "def tlv(b, i):\n"
    "    n = b[i + 1]; h = 2\n"
    "    if n & 0x80:\n"
    "        k = n & 0x7f; n = int.from_bytes(b[i + 2:i + 2 + k], 'big'); h = 2 + k\n"
    "    return b[i:i + h + n], i + h, i + h + n\n"
    "def items(b):\n"
    "    _, i, end = tlv(b, 0); out = []\n"
    "    while i < end:\n"
    "        e, _, i = tlv(b, i); out.append(e)\n"
    "    return out\n";

struct PKIFixture {
    std::string dir;
    time_t made = 0;  // roughly when the certificates' validity began
    bool ok = false;
    std::string log;  // what failed

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    Bytes Der(const std::string &name) const {
        std::string text = testsupport::ReadFile(Path(name + ".der"));
        return Bytes(text.begin(), text.end());
    }
    // The DER of a certificate's subject or issuer Name, or of its public key.
    Bytes Part(const std::string &cert, const std::string &what) const {
        std::string text = testsupport::ReadFile(Path(cert + "." + what));
        return Bytes(text.begin(), text.end());
    }

    bool Sh(const std::string &command) {
        int status = -1;
        std::string out =
            RunText("sh -c " + testsupport::ShellQuote("cd " + testsupport::ShellQuote(dir) +
                                                       " && (" + command + ") 2>&1"),
                    "", &status);
        if (status != 0) log += command + ":\n" + out + "\n";
        return status == 0;
    }

    // Exports a PEM certificate as DER with its subject, issuer and key parts.
    bool Export(const std::string &name) {
        // A plain DER walk: the TBS fields after an optional [0] version.
        const std::string parts = std::string("import sys\n") + kPythonDerWalk +
                                  "der = open(sys.argv[1], 'rb').read()\n"
                                  "tbs = items(items(der)[0])\n"
                                  "if tbs[0][0] == 0xa0: tbs = tbs[1:]\n"
                                  "base = sys.argv[1][:-4]\n"
                                  "for name, k in (('issuer', 2), ('subject', 4), ('spki', 5)): "
                                  "open(base + '.' + name, 'wb').write(tbs[k])\n";
        testsupport::WriteFile(Path("parts.py"), parts);
        return Sh("openssl x509 -in " + name + ".pem -outform DER -out " + name +
                  ".der && /usr/bin/python3 parts.py " + name + ".der");
    }

    bool CAConfig(const std::string &ca) {
        testsupport::WriteFile(
            Path(ca + ".cnf"),
            "[ ca ]\ndefault_ca = d\n[ d ]\ndatabase = " + ca +
                ".index\ndefault_md = md5\ndefault_crl_days = 30\ncertificate = " + ca +
                ".pem\nprivate_key = " + ca + ".key\n");
        return Sh(": > " + ca + ".index");
    }

    bool Key(const std::string &name) { return Sh("openssl genrsa -out " + name + ".key 1024"); }

    // Names as PrintableString (T61String where needed), the string types the
    // toolkit's attribute checks take.
    bool RequestConfig() {
        return testsupport::WriteFile(
            Path("req.cnf"), "[req]\ndistinguished_name = dn\nstring_mask = nombstr\n[dn]\n");
    }

    bool SelfSigned(const std::string &name, const std::string &subject, int days) {
        return Key(name) &&
               Sh("openssl req -config req.cnf -new -key " + name + ".key -subj '" + subject +
                  "' -out " + name + ".csr") &&
               Sh("openssl x509 -req -in " + name + ".csr -signkey " + name + ".key -md5 -days " +
                  std::to_string(days) + " -set_serial 1 -out " + name + ".pem") &&
               Export(name) && CAConfig(name);
    }

    bool Issue(const std::string &name, const std::string &ca, const std::string &subject,
               const std::string &serial, int days) {
        return Key(name) &&
               Sh("openssl req -config req.cnf -new -key " + name + ".key -subj '" + subject +
                  "' -out " + name + ".csr") &&
               Sh("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
                  ".key -md5 -days " + std::to_string(days) + " -set_serial " + serial + " -out " +
                  name + ".pem") &&
               Export(name);
    }

    // Signs an existing request again (no new key).
    bool ReIssue(const std::string &name, const std::string &csr, const std::string &ca,
                 const std::string &serial, int days) {
        return Sh("openssl x509 -req -in " + csr + ".csr -CA " + ca + ".pem -CAkey " + ca +
                  ".key -md5 -days " + std::to_string(days) + " -set_serial " + serial + " -out " +
                  name + ".pem") &&
               Export(name);
    }

    bool Revoke(const std::string &ca, const std::string &cert) {
        return Sh("openssl ca -config " + ca + ".cnf -revoke " + cert + ".pem");
    }

    bool CRL(const std::string &ca, const std::string &name, const std::string &extra = "") {
        return Sh("openssl ca -config " + ca + ".cnf -gencrl " + extra + " -out " + name +
                  ".pem") &&
               Sh("openssl crl -in " + name + ".pem -outform DER -out " + name + ".der");
    }

    // A time as openssl's YYMMDDHHMMSSZ.
    static std::string Stamp(time_t t) {
        char text[32];
        struct tm tm;
        gmtime_r(&t, &tm);
        strftime(text, sizeof text, "%y%m%d%H%M%SZ", &tm);
        return text;
    }

    void Build() {
        made = time(nullptr);
        // CRLs begin two days back (so a time before the certificates still
        // finds one) and end 30 days on.
        std::string crl_time = "-crl_lastupdate " + Stamp(made - 2 * 86400);
        ok = RequestConfig() &&
             SelfSigned("root", "/C=US/O=Example Trust/OU=Unit+CN=Test Root", 3650) &&
             Issue("inter", "root", "/C=US/O=Example Trust/CN=Issuing CA", "2", 3000) &&
             CAConfig("inter") &&
             // The same CA again, under the same key, for five days only.
             Sh("openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -md5 -days 5 "
                "-set_serial 3 "
                "-out inter_short.pem") &&
             Export("inter_short") &&
             Issue("leaf", "inter", "/C=US/O=Example Trust/CN=server.test", "0x0101", 365) &&
             Issue("revoked", "inter", "/C=US/O=Example Trust/CN=revoked.test", "0x80A1", 365) &&
             Issue("short", "inter", "/C=US/O=Example Trust/CN=short.test", "0x0102", 2) &&
             Issue("gone", "inter", "/C=US/O=Example Trust/CN=gone.test", "0x0103", 2) &&
             SelfSigned("stranger", "/C=US/O=Nobody/CN=Stranger Root", 3650) &&
             Issue("lost", "stranger", "/C=US/O=Nobody/CN=lost.test", "7", 365) &&
             Revoke("inter", "revoked") && Revoke("inter", "gone") &&
             // The same requests signed by the root itself, for peers that take
             // no v1 certificate as an intermediate CA.
             ReIssue("rleaf", "leaf", "root", "0x11", 365) &&
             ReIssue("rrevoked", "revoked", "root", "0x92", 365) &&
             ReIssue("rshort", "short", "root", "0x13", 2) &&
             ReIssue("rgone", "gone", "root", "0x14", 2) && Revoke("root", "rrevoked") &&
             Revoke("root", "rgone") && CRL("inter", "inter_crl", crl_time) &&
             CRL("root", "root_crl", crl_time) && CRL("stranger", "stranger_crl", crl_time) &&
             Sh("for k in root inter leaf; do openssl pkcs8 -topk8 -nocrypt -in $k.key -outform "
                "DER -out $k.p8; done");
    }
};

// One hierarchy for the whole build, made by the first test program that
// needs it and kept for an hour (its certificates' validity starts when it is
// made); test programs running at the same time wait for each other.
inline const PKIFixture &PKI() {
    static std::unique_ptr<PKIFixture> pki;
    if (pki) return *pki;
    pki.reset(new PKIFixture);
    pki->dir = std::string(OSTREL_BINARY_DIR) + "/testdata/pki";
    std::error_code ignored;
    std::filesystem::create_directories(pki->dir, ignored);
    int lock = open((pki->dir + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    if (lock >= 0) flock(lock, LOCK_EX);
    std::string stamp = testsupport::ReadFile(pki->Path("made"));
    time_t made = stamp.empty() ? 0 : (time_t)std::stoll(stamp);
    if (made && time(nullptr) - made < 3600) {
        pki->made = made;
        pki->ok = true;
    } else {
        std::filesystem::remove_all(pki->dir, ignored);
        std::filesystem::create_directories(pki->dir, ignored);
        pki->Build();
        if (pki->ok)
            testsupport::WriteFile(pki->Path("made"), std::to_string((long long)pki->made));
    }
    if (lock >= 0) close(lock);
    return *pki;
}

inline TK_Item ItemOf(const Bytes &b) {
    return {const_cast<unsigned char *>(b.data()), (unsigned)b.size()};
}

}  // namespace tk_test
