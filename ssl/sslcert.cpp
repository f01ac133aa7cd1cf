// The SSL client's certificate store.
#include "ssl/sslcert.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/messages/tk_pem.h"
#include "crypto/messages/tk_pkcs.h"
#include "crypto/pki/tk_name.h"
#include "crypto/pki/tk_sets.h"
#include "runtime/localfile.h"
#include "runtime/messages.h"
#include "ssl/certdb.h"

// Keeps the process's certificate trust: a root, a database of certificates and CRLs, and the
// client's own name, certificate and private key, all held in one global store. Setup loads the
// own name first, then the root and database, then the listed certificates and CRLs, and last the
// client certificate and its key. To judge a server, a fresh trust set is built from the root, the
// toolkit chains the certificate through the database, and the signature, statuses, dates and host
// name are reduced to one SSLCERT code. That code is 0 when nothing is wrong, and SSLCERT_Refused
// tells which others still let the connection go on. Cleanup drops the loaded state, after which
// setup can run again.
const char SSLCERT_RootFileVariable[] = "SSL_ROOT_FILE";

namespace {

// The built-in trusted root: its distinguished name (CN=Ostrel Root
// Authority, OU=Built-in Trust, O=Ostrel, C=US) and its RSA public key.
const unsigned char kRootName[89] = {
    0x30, 0x57, 0x31, 0x0b, 0x30, 0x09, 0x06, 0x03, 0x55, 0x04, 0x06, 0x13, 0x02, 0x55, 0x53,
    0x31, 0x0f, 0x30, 0x0d, 0x06, 0x03, 0x55, 0x04, 0x0a, 0x13, 0x06, 0x4f, 0x73, 0x74, 0x72,
    0x65, 0x6c, 0x31, 0x17, 0x30, 0x15, 0x06, 0x03, 0x55, 0x04, 0x0b, 0x13, 0x0e, 0x42, 0x75,
    0x69, 0x6c, 0x74, 0x2d, 0x69, 0x6e, 0x20, 0x54, 0x72, 0x75, 0x73, 0x74, 0x31, 0x1e, 0x30,
    0x1c, 0x06, 0x03, 0x55, 0x04, 0x03, 0x13, 0x15, 0x4f, 0x73, 0x74, 0x72, 0x65, 0x6c, 0x20,
    0x52, 0x6f, 0x6f, 0x74, 0x20, 0x41, 0x75, 0x74, 0x68, 0x6f, 0x72, 0x69, 0x74, 0x79,
};
// LoadBuiltinRoots copies this and kRootName into one Root, so the two must be replaced together:
// the trust set binds the name to exactly this key.
const unsigned char kRootKey[162] = {
    0x30, 0x81, 0x9f, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01,
    0x01, 0x05, 0x00, 0x03, 0x81, 0x8d, 0x00, 0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00, 0xdf,
    0xdf, 0xc5, 0x8e, 0x8d, 0x07, 0xe1, 0xdb, 0x76, 0x0c, 0x81, 0x7f, 0x22, 0x73, 0x80, 0x00,
    0x40, 0x46, 0x6d, 0x85, 0x85, 0x44, 0x88, 0xb1, 0xff, 0x0e, 0x23, 0x12, 0x0e, 0xc7, 0xa0,
    0xfe, 0xbe, 0x4e, 0x90, 0xd1, 0x7c, 0x88, 0x4a, 0xdc, 0xec, 0x3f, 0x7a, 0x02, 0x78, 0x4a,
    0xb4, 0x29, 0xd6, 0xaa, 0xe2, 0xae, 0xde, 0x29, 0xbd, 0xf5, 0x38, 0x2a, 0x86, 0xfa, 0x1d,
    0xfd, 0xfc, 0x37, 0xde, 0xa9, 0xe7, 0xe8, 0x07, 0x07, 0xe2, 0xdb, 0x3a, 0x0d, 0xe7, 0x8b,
    0x48, 0x0c, 0xfe, 0xac, 0xcb, 0xe1, 0xfe, 0x8e, 0x05, 0x9a, 0x25, 0x38, 0x13, 0x58, 0xcd,
    0x7b, 0xb2, 0x4f, 0xfb, 0xa4, 0xbf, 0x53, 0x38, 0x1c, 0x0f, 0xd7, 0x30, 0x95, 0xb9, 0x5d,
    0xf9, 0xcc, 0x7a, 0x78, 0x72, 0xcb, 0x32, 0x46, 0x33, 0x4e, 0x7f, 0x75, 0xf6, 0x1a, 0x43,
    0x44, 0x06, 0x8f, 0xa5, 0xeb, 0x39, 0xf5, 0x02, 0x03, 0x01, 0x00, 0x01,
};

// One trust anchor as NewTrustSet hands it to the toolkit. Both fields hold encoded bytes: for a
// root file they are copied straight from the certificate's subject and spki fields.
struct Root {
    std::vector<unsigned char> name;
    std::vector<unsigned char> key;
};

// The state shared by every function below. The database pointer and iface.user go together:
// InitDatabase sets both and SSLCERT_Cleanup clears both. No lock is taken here, so calls that
// change the store must not overlap.
struct Store {
    TK_DatabaseInterface iface;
    CertDB *db = nullptr;
    // True only once both the root and the database exist. NewTrustSet and SSLCERT_Database test
    // it before they hand anything out, and LoadBuiltinRoots uses it to do its work once.
    bool roots_made = false;
    std::vector<Root> roots;
    // The user's distinguished name as the raw bytes of the name file. It stays unparsed until
    // FindOwnCertificate needs it, and while it is empty LoadFileInto refuses .pem and .pkc files.
    std::vector<unsigned char> own_name;
    std::vector<unsigned char> client_cert;
    // The public key taken from client_cert by SSLCERT_Setup, not the private one, which is in
    // private_key.
    std::vector<unsigned char> client_key;
    std::vector<unsigned char> private_key;
    // Starts at 1; SSLCERT_Setup raises it to 2 or 3 from the environment, and SSLCERT_Cleanup
    // puts back the same defaults for this and depth, so a changed default must be changed there
    // too.
    int mode = 1;
    int depth = 10;
    void (*sink)(int, const char *) = nullptr;
    // Makes a second SSLCERT_Cleanup in a row do nothing; SSLCERT_Setup resets it so that the next
    // cleanup works again.
    bool cleaned = false;
    // The certificate of the chain that the last verification found out of
    // its dates (DER); empty when none was.
    std::vector<unsigned char> chain_fault;
};

// Has internal linkage, so other parts of the program reach it only through the SSLCERT functions
// below.
Store g_store;

// Declared ahead of its body because g_log needs its address, while the body needs Send, which
// comes later.
void ToolkitLog(const char *context, int level, int code, void *user);
const TK_LogHandler g_log = {ToolkitLog, nullptr};

// Zeroes the bytes before dropping them, since clear() alone would leave the contents in the
// released memory. The empty case is skipped because data() may then be null.
void Wipe(std::vector<unsigned char> &v) {
    if (!v.empty()) TK_MemSet(v.data(), 0, (unsigned)v.size());
    v.clear();
    v.shrink_to_fit();
}

// The text is only valid during the call, so a sink that wants to keep it must copy it. Without a
// sink the message is dropped.
void Send(int severity, const std::string &text) {
    if (g_store.sink) g_store.sink(severity, text.c_str());
}

// Tells the user about a code, if there is something to tell. Codes up to SSLCERT_BAD_ARGUMENT are
// silent, and so are those for which SSLCERT_ErrorText has no text. The result is 0 whatever the
// code, so callers must return their own error.
int Error(int code) {
    if (code > SSLCERT_BAD_ARGUMENT) {
        const char *text = SSLCERT_ErrorText(code);
        if (text) Send(3, text);
    }
    return 0;
}

// The log handler passed to the toolkit calls. It joins a description of the code with the context
// the toolkit was working in, and sends the two as one message.
void ToolkitLog(const char *context, int level, int code, void *) {
    if (!g_store.sink) return;
    char text[64];
    // A database failure gets a text of this store's own; other codes use the toolkit's text, and
    // a code without one is shown as a number in the branch below.
    const char *known =
        code == TK_E_DATABASE ? MSG_GetString(MSG_CERT_INTERFACE_FAILED) : TK_ErrorText(code);
    if (known) snprintf(text, sizeof text, "%s", known);
    else snprintf(text, sizeof text, MSG_GetString(MSG_CERT_CODE), (unsigned)code);
    char during[256];
    MSG_FillName(during, sizeof during, MSG_GetString(MSG_CERT_WHILE), context);
    // Level 1 keeps severity 1; every other level is reported as severity 3, the same as this
    // store's own errors.
    Send(level == 1 ? 1 : 3, std::string(text) + during);
}

// Folds only the ASCII letters, so the result does not depend on the locale. Both arguments must
// have n readable bytes; callers compare lengths first, and neither text needs a terminating zero.
bool EqualIgnoringCase(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A file name whose last characters after a '.' are the extension, ignoring
// case; ".der" alone is too short to count.
bool HasExtension(const std::string &path, const char *ext) {
    // Only the last path component is looked at, so a dot in a directory name, as in
    // "certs.der/key", does not count as an extension.
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t n = strlen(ext);
    // The + 2 stands for the dot and at least one character before it: with "der" the shortest
    // name accepted has 5 characters, such as "a.der".
    if (name.size() < n + 2 || name[name.size() - n - 1] != '.') return false;
    return EqualIgnoringCase(name.c_str() + name.size() - n, ext, n);
}

// The variable's value (a copy) when set and not empty, else the default;
// relative paths are taken from the current directory. 1 when there is none.
int GetPath(std::string *out, const char *variable, const char *fallback) {
    const char *value = variable ? getenv(variable) : nullptr;
    // An empty variable counts as unset, so the fallback is used; both missing leave an empty
    // path, which is refused next.
    std::string path = value && *value ? value : fallback ? fallback : "";
    if (path.empty()) return SSLCERT_BAD_ARGUMENT;
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return SSLCERT_NO_MEMORY;
        std::string dir = cwd;
        // The slash is added only when needed: "/home/u" and "a.der" give "/home/u/a.der", while
        // the directory "/" gives "/a.der" and not "//a.der".
        if (dir.empty() || dir.back() != '/') dir += '/';
        path = dir + path;
    }
    *out = path;
    return 0;
}

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::vector<unsigned char> *out) {
    // The output is cleared only after a successful open, so a file that cannot be opened leaves
    // the caller's vector as it was.
    FILE *f = LOCALFILE_OpenQuietly(path.c_str());
    if (!f) return false;
    unsigned char buffer[4096];
    size_t got;
    out->clear();
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        out->insert(out->end(), buffer, buffer + got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so a
    // partly read file is not taken for a whole one.
    bool ok = !ferror(f);
    fclose(f);
    TK_MemSet(buffer, 0, sizeof buffer);
    return ok;
}

// Decodes base64 text whose line ends were already removed by BlockOf. Text that decodes to no
// bytes counts as a failure, so a caller that gets true has at least one byte.
bool Base64Decode(const std::string &text, std::vector<unsigned char> *out) {
    TK_AlgorithmObject *coder = nullptr;
    // Room for the largest result, with the last partial group of four rounded up: 10 characters
    // give 10 / 4 * 3 + 3 = 9 bytes. The vector is cut to the real length, n + m, at the end.
    out->assign(text.size() / 4 * 3 + 3, 0);
    unsigned n = 0, m = 0;
    bool ok = TK_CreateAlgorithm(&coder) == 0 &&
              TK_SetAlgorithmInfo(coder, TK_AI_Base64, nullptr) == 0 && TK_DecodeInit(coder) == 0 &&
              TK_DecodeUpdate(coder, out->data(), &n, (unsigned)out->size(),
                              reinterpret_cast<const unsigned char *>(text.data()),
                              (unsigned)text.size()) == 0 &&
              TK_DecodeFinal(coder, out->data() + n, &m, (unsigned)out->size() - n) == 0;
    // Runs on success and failure alike, since the chain of calls above may stop after the coder
    // was created.
    TK_DestroyAlgorithm(&coder);
    if (ok) out->resize(n + m);
    return ok && n + m > 0;
}

// The first base64 block of a file's bytes between the BEGIN and END
// lines. 0, 20 (empty), 23 (no block).
int BlockOf(const std::vector<unsigned char> &bytes, const char *begin, const char *end,
            std::vector<unsigned char> *der) {
    if (bytes.empty()) return SSLCERT_CERT_FILE_DATA;
    // text gathers the base64 lines joined without line ends, and line is the one being read.
    // ended becomes true only at the END line, so a block cut off before it is refused.
    std::string text, line;
    bool first = true, ended = false;
    // Handles one finished line and returns whether to go on. It returns false both for a wrong
    // first line and at the END line; ended tells the two apart.
    auto take_line = [&]() {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // The BEGIN line must be the very first line of the file: any text before it makes the
        // whole file count as having no block. Only the start of the line is compared, so trailing
        // characters do no harm.
        if (first) {
            first = false;
            if (line.compare(0, strlen(begin), begin) != 0) return false;
            return true;
        }
        if (line.compare(0, strlen(end), end) == 0) {
            ended = true;
            return false;
        }
        text += line;
        return true;
    };
    bool going = true;
    for (size_t i = 0; going && i < bytes.size(); i++) {
        line += (char)bytes[i];
        if (bytes[i] == '\n') {
            going = take_line();
            line.clear();
        }
    }
    // The last line may lack a newline, in which case the loop never passed it on; without this
    // call a file ending right after its END line would be refused.
    if (going && !line.empty()) take_line();
    if (!ended) return SSLCERT_DECODING;
    return Base64Decode(text, der) ? 0 : SSLCERT_DECODING;
}

// The first base64 block of a text file between the BEGIN and END lines.
// 0, 20 (no such file or empty), 23 (no block).
int ReadBlock(const std::string &path, const char *begin, const char *end,
              std::vector<unsigned char> *der) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes)) return SSLCERT_CERT_FILE_DATA;
    return BlockOf(bytes, begin, end, der);
}

// Creates the certificate database and ties it to the toolkit interface. CERTDB_InitInterface
// comes first and the user pointer last, because the pointer exists only once the creation has
// succeeded. A failure is already reported here, so callers only pass the code on.
int InitDatabase() {
    CERTDB_InitInterface(&g_store.iface);
    if (CERTDB_Create(&g_store.db, [](CertDB *) { return 0; })) {
        Error(SSLCERT_DATABASE);
        return SSLCERT_DATABASE;
    }
    g_store.iface.user = g_store.db;
    return 0;
}

// The trusted root of the root file: a certificate whose subject and key
// become the root (DER, or one base64 block).
bool LoadRootFile(const char *path, Root *root) {
    // Read once: a refusal is told once, and the file cannot change
    // between a look for a block and a read of its bytes.
    std::vector<unsigned char> bytes, der;
    if (!ReadWholeFile(path, &bytes)) return false;
    // Any failure to find a block, not only a missing BEGIN line, makes the raw bytes be tried as
    // DER. An empty file ends up as an empty der and is refused by the test below.
    if (BlockOf(bytes, "-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----", &der) != 0)
        der.swap(bytes);
    TK_Object *cert = nullptr;
    TK_Item in = {der.data(), (unsigned)der.size()};
    const TK_CertInnerFields *r = nullptr;
    bool ok = !der.empty() && TK_CreateCert(&cert) == 0 && TK_SetCertBER(cert, &in, &g_log) == 0 &&
              TK_GetCertTBSRecord(&r, cert, &g_log) == 0;
    if (ok) {
        // The fields are copied into the root before the certificate object that r was obtained
        // from is destroyed.
        root->name.assign(r->subject.data, r->subject.data + r->subject.len);
        root->key.assign(r->spki.data, r->spki.data + r->spki.len);
    }
    TK_DestroyCert(&cert);
    return ok;
}

// Makes the root and the database on the first call and does nothing afterwards. Every path that
// inserts into the database or searches it relies on this having succeeded.
int LoadBuiltinRoots() {
    if (g_store.roots_made) return 0;
    Root root;
    const char *file = getenv(SSLCERT_RootFileVariable);
    // A root file replaces the built-in root and does not add to it. If it cannot be loaded the
    // call fails; it does not fall back to the built-in root.
    if (file && *file) {
        std::string path;
        if (GetPath(&path, SSLCERT_RootFileVariable, nullptr) || !LoadRootFile(path.c_str(), &root))
            return SSLCERT_NO_MEMORY;
    } else {
        root.name.assign(kRootName, kRootName + sizeof kRootName);
        root.key.assign(kRootKey, kRootKey + sizeof kRootKey);
    }
    // The root is added before the database is made, so a database failure must take it out again;
    // otherwise a later retry would add it a second time.
    g_store.roots.push_back(root);
    int result = InitDatabase();
    if (result) {
        g_store.roots.clear();
        return result;
    }
    g_store.roots_made = true;
    return 0;
}

// A you set with every trusted root as a TLCA.
int NewTrustSet(TK_Object **set) {
    *set = nullptr;
    // Without roots this returns success but leaves *set null, so callers must test the pointer as
    // well as the status.
    if (!g_store.roots_made) return 0;
    int status = TK_CreateYouSet(set);
    for (size_t i = 0; status == 0 && i < g_store.roots.size(); i++) {
        const Root &r = g_store.roots[i];
        status = TK_AddYouSetTLCA(nullptr, *set, r.name.data(), (unsigned)r.name.size(),
                                  r.key.data(), (unsigned)r.key.size());
    }
    // A set that holds only some of the roots is never handed out: the caller gets either all of
    // them or none.
    if (status) TK_DestroyYouSet(set);
    return status;
}

// Destroys its set on every way out of a function. It must not be copied, as both copies would
// destroy the same object.
struct SetHolder {
    TK_Object *set = nullptr;
    ~SetHolder() { TK_DestroyYouSet(&set); }
};
// Does for a certificate what SetHolder does for a set, with the same rule against copying.
struct CertHolder {
    TK_Object *cert = nullptr;
    ~CertHolder() { TK_DestroyCert(&cert); }
};

// Reads one base64 certificate or CRL and puts it into the database. LoadFileInto uses it for the
// ".der" extension, so such a file must hold a BEGIN/END block here, not raw DER. For a
// certificate, *cert_out may be set even when a failure is returned, and the caller destroys it
// either way.
int LoadPemFile(const std::string &path, TK_Object **cert_out, bool crl) {
    std::vector<unsigned char> der;
    int status =
        crl ? ReadBlock(path, "-----BEGIN CRL-----", "-----END CRL-----", &der)
            : ReadBlock(path, "-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----", &der);
    // ReadBlock reports a missing and an empty file with the same certificate code. For a CRL the
    // stat separates them: a file that exists gives SSLCERT_CRL_FILE_DATA, one that does not gives
    // SSLCERT_CRL_FILE.
    if (status == SSLCERT_CERT_FILE_DATA && crl) {
        struct stat st;
        status = stat(path.c_str(), &st) == 0 ? SSLCERT_CRL_FILE_DATA : SSLCERT_CRL_FILE;
    }
    if (status) return status;
    // The database is created together with the roots, so this must come before the inserts below,
    // which use g_store.db.
    if (int roots = LoadBuiltinRoots()) return roots;
    TK_Item in = {der.data(), (unsigned)der.size()};
    if (crl) {
        TK_Object *object = nullptr;
        const TK_CRLInnerFields *r = nullptr;
        bool ok = TK_CreateCRL(&object) == 0 && TK_SetCRLBER(object, &in, &g_log) == 0 &&
                  TK_GetCRLTBSRecord(&r, object, &g_log) == 0 &&
                  CERTDB_InsertCRLDER(r->issuer.data, r->issuer.len, r->last_update, der.data(),
                                      (unsigned)der.size(), g_store.db) == 0;
        TK_DestroyCRL(&object);
        return ok ? 0 : SSLCERT_CRL_FILE;
    }
    const TK_CertInnerFields *r = nullptr;
    if (TK_CreateCert(cert_out)) return SSLCERT_NO_MEMORY;
    bool ok = TK_SetCertBER(*cert_out, &in, &g_log) == 0 &&
              TK_GetCertTBSRecord(&r, *cert_out, &g_log) == 0 &&
              CERTDB_InsertCertDER(r->issuer.data, r->issuer.len, r->serial.data, r->serial.len,
                                   r->subject.data, r->subject.len, der.data(),
                                   (unsigned)der.size(), g_store.db) == 0;
    return ok ? 0 : SSLCERT_DECODING;
}

// The user's own certificate: the first of the chain built for the own name.
int FindOwnCertificate(TK_Object **cert_out) {
    SetHolder set;
    TK_Object *name = nullptr;
    TK_Item der = {g_store.own_name.data(), (unsigned)g_store.own_name.size()};
    unsigned index = 0;
    int status = 0;
    const unsigned char *cert_der = nullptr;
    unsigned cert_len = 0;
    // The && chain keeps the order the calls need: the set and the parsed name exist before a
    // chain is built for that name, and index is valid only after that. Position 0 of the chain is
    // the user's own certificate.
    bool ok = NewTrustSet(&set.set) == 0 && set.set &&
              TK_CreateNameFromDER(&name, &der, &g_log) == 0 &&
              TK_AddYouSetByName(&index, set.set, name, &g_store.iface, &g_log, nullptr) == 0 &&
              TK_GetYouSetChainCertStatus(&status, nullptr, set.set, index, 0) == 0;
    TK_DestroyName(&name);
    // A certificate whose revocation could not be settled is still accepted as the user's own; one
    // that is expired, pending or revoked is not.
    ok = ok && (status == TK_STATUS_VALID || status == TK_STATUS_CRL_EXPIRED ||
                status == TK_STATUS_REVOCATION_UNKNOWN);
    ok = ok && TK_GetYouSetChainCertDER(&cert_der, &cert_len, set.set, index, 0, &g_log) == 0;
    if (!ok) return SSLCERT_DECODING;
    // cert_der was obtained from the set, so it is parsed into an object of its own here, before
    // SetHolder destroys the set on return.
    TK_Item in = {const_cast<unsigned char *>(cert_der), cert_len};
    if (TK_CreateCert(cert_out) || TK_SetCertBER(*cert_out, &in, &g_log)) {
        TK_DestroyCert(cert_out);
        return SSLCERT_DECODING;
    }
    return 0;
}

// Chooses the reader by the extension: ".der" is one block and goes to LoadPemFile, ".pem" and
// ".pkc" are whole messages read by the toolkit, and anything else is refused. cert_out may be
// null only when loading CRLs, as nothing is returned then.
int LoadFileInto(const std::string &path, TK_Object **cert_out, bool crl) {
    if (path.empty() || (!crl && !cert_out)) return SSLCERT_BAD_ARGUMENT;
    bool pem = HasExtension(path, "pem"), pkc = HasExtension(path, "pkc");
    if (HasExtension(path, "der")) return LoadPemFile(path, cert_out, crl);
    if (!pem && !pkc) return SSLCERT_UNKNOWN_FORMAT;
    // After a message the client's certificate is looked up by the own name, so without one there
    // is nothing to search for. A ".der" file has returned above and needs no name.
    if (g_store.own_name.empty()) return SSLCERT_NO_OWN_NAME;
    FILE *f = LOCALFILE_OpenQuietly(path.c_str());
    if (!f) return SSLCERT_CERT_FILE;
    int status = LoadBuiltinRoots();
    SetHolder set;
    // This covers both ways NewTrustSet can leave no set: an error, and success with a null set.
    if (status == 0 && (NewTrustSet(&set.set) || !set.set)) status = SSLCERT_BAD_ARGUMENT;
    if (status == 0) {
        TK_FileStream stream;
        TK_InitFileStream(&stream, pem ? 0 : 1);
        stream.base.user = f;
        int read =
            pem ? TK_ReadPEMMessage(nullptr, nullptr, set.set, nullptr, nullptr, nullptr, nullptr,
                                    &stream.base, nullptr, &g_store.iface, &g_log, nullptr)
                : TK_ReadPKCSMessage(nullptr, nullptr, set.set, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &stream.base, nullptr, nullptr,
                                     &g_store.iface, &g_log, nullptr);
        if (read) status = crl ? SSLCERT_CRL_FILE : SSLCERT_DECODING;
    }
    fclose(f);
    // Reading a message does not tell which certificate in it is the user's. For certificates the
    // lookup by own name decides, so a readable message without the user's certificate is still a
    // failure.
    if (status || crl) return status;
    return FindOwnCertificate(cert_out);
}

// Declared here because LoadList calls it for lists of directories.
int ScanDirectory(const std::string &dir, bool crl);

// Every '+'-separated element of a copy of the text, as a directory or a file.
int LoadList(const char *list, bool directories, bool crl) {
    if (!list) return 0;
    std::string text = list;
    size_t start = 0;
    // The test is <= because a text ending in '+' leaves start equal to its size, which substr
    // accepts and which gives an empty element. Empty elements are skipped, so "a++b+" loads just
    // "a" and "b".
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        if (plus == std::string::npos) plus = text.size();
        std::string element = text.substr(start, plus - start);
        std::string path;
        if (!element.empty() && GetPath(&path, nullptr, element.c_str()) == 0) {
            if (directories) {
                ScanDirectory(path, crl);
            } else {
                TK_Object *cert = nullptr;
                // The result is ignored on purpose of the list: one bad file does not keep the
                // others from loading. The certificate object is dropped, as what matters is what
                // the load put into the database.
                LoadFileInto(path, &cert, crl);
                TK_DestroyCert(&cert);
            }
        }
        start = plus + 1;
    }
    return 0;
}

// Tries each entry of one directory. It does not go down into subdirectories, and entries that
// LoadFileInto refuses, such as those with another extension, are passed over. A directory that
// cannot be opened counts as empty.
int ScanDirectory(const std::string &dir, bool crl) {
    DIR *d = opendir(dir.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    // The names are copied because a later readdir may overwrite the entry, and so that the
    // directory is closed before any file is opened.
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : names) {
        TK_Object *cert = nullptr;
        LoadFileInto(dir + "/" + name, &cert, crl);
        TK_DestroyCert(&cert);
    }
    return 0;
}

// Takes the file's bytes as the own name without parsing them, so a malformed name shows up only
// later, when FindOwnCertificate fails. The old name stays in place unless the new file was read
// and is not empty.
int LoadNameFile(const char *file) {
    std::string path;
    if (GetPath(&path, nullptr, file)) return SSLCERT_NAME_FILE_DATA;
    if (!HasExtension(path, "der")) return SSLCERT_NAME_FILE_NAME;
    std::vector<unsigned char> name;
    if (!ReadWholeFile(path, &name) || name.empty()) return SSLCERT_NAME_FILE_DATA;
    g_store.own_name = name;
    return 0;
}

// Loads everything needed to judge others. Only a failure to make the roots stops it; faults in
// the name file are reported and faults in the lists are passed over.
int LoadTrust(const char *name_file, const char *ca_list, const char *crl_list) {
    const char *name_variable = getenv("SSL_SERVER_NAME_FILE");
    // The environment variable wins over the argument here. For the lists below it is different:
    // the argument and the variables are all loaded, one after the other.
    std::string name = name_variable && *name_variable ? name_variable : name_file ? name_file : "";
    if (!name.empty()) {
        // The name comes before the lists because .pem and .pkc files are refused while own_name
        // is empty.
        int result = LoadNameFile(name.c_str());
        if (result) Error(result);
    }
    if (LoadBuiltinRoots()) return SSLCERT_ROOTS;
    LoadList(ca_list, true, false);
    LoadList(getenv("SSL_CA_DIR"), true, false);
    LoadList(getenv("SSL_CA_FILES"), false, false);
    LoadList(crl_list, true, true);
    LoadList(getenv("SSL_CRL_DIR"), true, true);
    LoadList(getenv("SSL_CRL_FILES"), false, true);
    return 0;
}

int LoadClientCert(const std::string &path) {
    TK_Object *cert = nullptr;
    int status = LoadFileInto(path, &cert, false);
    TK_Item der;
    if (status == 0 && TK_GetCertDER(&der, cert, &g_log)) status = SSLCERT_DECODING;
    // The DER is copied before the certificate object it came from is destroyed. A failed load
    // leaves client_cert unchanged.
    if (status == 0) g_store.client_cert.assign(der.data, der.data + der.len);
    TK_DestroyCert(&cert);
    return status;
}

// A key file: an MD5 check value, the PKCS #8 key encrypted with RC4, the RC4
// key. It must be private to the user.
int LoadPrivateKey(const std::string &path) {
    if (!HasExtension(path, "der")) return SSLCERT_KEY_FILE_NAME;
    FILE *f = LOCALFILE_OpenQuietly(path.c_str());
    if (!f) return SSLCERT_KEY_FILE_DATA;
    struct stat st;
    // The check uses fstat on the open file, so it is about the very file that is read next, even
    // if the path is changed meanwhile. Mode 0600 passes, as 0600 & 077 is 0; mode 0640 leaves 040
    // and is refused.
    bool private_file = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
                        st.st_uid == geteuid() && (st.st_mode & 077) == 0;
    std::vector<unsigned char> data;
    unsigned char buffer[4096];
    size_t got;
    // Nothing is read from a file that failed the check; the loop ends before its first fread.
    while (private_file && (got = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    TK_MemSet(buffer, 0, sizeof buffer);
    fclose(f);
    if (!private_file) {
        Send(3, "Error In Certificate Handling: The private key file may be read by others");
        return SSLCERT_KEY_FILE_DATA;
    }
    size_t len = data.size();
    // The check value and the RC4 key take 16 bytes each, so 32 bytes or fewer leave no encrypted
    // body. The test also keeps len - 32 below from wrapping round.
    if (len <= 32) {
        Wipe(data);
        return SSLCERT_KEY_FILE_DATA;
    }
    // For a file of 100 bytes the check value is bytes 0 to 15, the body 16 to 83 (68 bytes) and
    // the key 84 to 99. Both pointers lead into data, which must therefore not be wiped before the
    // decryption is over.
    const unsigned char *key = data.data() + len - 16;
    const unsigned char *body = data.data() + 16;
    unsigned body_len = (unsigned)(len - 32);
    unsigned char check[16];
    unsigned check_len = 0;
    TK_AlgorithmObject *md5 = nullptr;
    bool ok = TK_CreateAlgorithm(&md5) == 0 && TK_SetAlgorithmInfo(md5, TK_AI_MD5, nullptr) == 0 &&
              TK_DigestInit(md5, nullptr, TK_MD5Chooser, nullptr) == 0 &&
              TK_DigestUpdate(md5, key, 16, nullptr) == 0 &&
              TK_DigestUpdate(md5, body, body_len, nullptr) == 0 &&
              TK_DigestFinal(md5, check, &check_len, 16, nullptr) == 0 && check_len == 16;
    TK_DestroyAlgorithm(&md5);
    if (!ok || TK_MemCompare(check, data.data(), 16) != 0) {
        Wipe(data);
        return SSLCERT_BAD_ARGUMENT;
    }
    std::vector<unsigned char> plain(body_len);
    TK_AlgorithmObject *rc4 = nullptr;
    TK_KeyObject *rc4_key = nullptr;
    TK_Item item = {const_cast<unsigned char *>(key), 16};
    unsigned n = 0, m = 0;
    ok = TK_CreateAlgorithm(&rc4) == 0 && TK_CreateKey(&rc4_key) == 0 &&
         TK_SetAlgorithmInfo(rc4, TK_AI_RC4, nullptr) == 0 &&
         TK_SetKeyInfo(rc4_key, TK_KI_Item, &item) == 0 &&
         TK_DecryptInit(rc4, rc4_key, TK_RC4DecryptChooser, nullptr) == 0 &&
         TK_DecryptUpdate(rc4, plain.data(), &n, body_len, body, body_len, nullptr, nullptr) == 0 &&
         TK_DecryptFinal(rc4, plain.data() + n, &m, body_len - n, nullptr, nullptr) == 0 &&
         n + m == body_len;
    TK_DestroyKey(&rc4_key);
    TK_DestroyAlgorithm(&rc4);
    Wipe(data);
    if (!ok) {
        Wipe(plain);
        return SSLCERT_KEY_FILE_DATA;
    }
    // The old key is zeroed before it is replaced, because an assignment may release its memory
    // without clearing it.
    Wipe(g_store.private_key);
    g_store.private_key = plain;
    Wipe(plain);
    return 0;
}

// The server's host name against the common name of the certificate's
// subject, ignoring case and a final dot of the host. Only the most
// specific common name counts, the last in the name's order (as the
// certificate database keys it): a subject naming two hosts does not
// vouch for both.
bool NameMatchesHost(TK_Object *subject, const char *host) {
    if (!host || !*host) return false;
    size_t host_len = strlen(host);
    if (host[host_len - 1] == '.') host_len--;
    static const unsigned char kCommonName[3] = {0x55, 0x04, 0x03};
    unsigned count = 0;
    if (TK_GetNameAVACount(&count, subject, &g_log)) return false;
    // Counts down so that the last common name is met first. i stays one above the index, since an
    // unsigned counter could not go below 0 to end the loop.
    for (unsigned i = count; i > 0; i--) {
        const unsigned char *type;
        const unsigned char *value;
        unsigned type_len, tag, value_len, new_rdn;
        if (TK_GetNameAVA(&type, &type_len, &tag, &value, &value_len, &new_rdn, subject, i - 1,
                          &g_log))
            return false;
        // The length is compared before memcmp so that a shorter type is not read past its end.
        if (type_len != 3 || memcmp(type, kCommonName, 3)) continue;
        // The lengths must agree before the bytes are compared, as the value has its own length
        // and need not end in a zero. There is no wildcard rule: "*.example.com" matches only a
        // host spelled that way.
        return value_len == host_len &&
               EqualIgnoringCase(reinterpret_cast<const char *>(value), host, host_len);
    }
    return false;
}

// The certificate's signature by an issuer that chains to a trusted root.
int CheckSignature(const unsigned char *der, unsigned len) {
    CertHolder cert;
    SetHolder set;
    TK_Item in = {const_cast<unsigned char *>(der), len};
    TK_CertFields fields;
    unsigned index = 0;
    if (TK_CreateCert(&cert.cert) || TK_SetCertBER(cert.cert, &in, &g_log) ||
        TK_GetCertFields(&fields, cert.cert, &g_log) || NewTrustSet(&set.set) || !set.set)
        return SSLCERT_SIGNATURE;
    int status =
        TK_AddYouSetByName(&index, set.set, fields.issuer, &g_store.iface, &g_log, nullptr);
    if (status == TK_E_CHAIN) return SSLCERT_UNKNOWN_ISSUER;
    if (status) return SSLCERT_SIGNATURE;
    return TK_VerifyCertWithYouSet(cert.cert, set.set, index, &g_log, nullptr) ? SSLCERT_SIGNATURE
                                                                               : 0;
}

// The first issuer of the chain (past the server's own certificate) that is
// not within its dates now: SSLCERT_CHAIN_PENDING or SSLCERT_CHAIN_EXPIRED
// with its DER kept in the store; 0 when every one is. The chain's summary
// status cannot tell this: a worse status of another entry (an unknown
// revocation, say) hides an expiry.
int CheckChainDates(TK_Object *set, unsigned index) {
    unsigned count = 0;
    if (TK_GetYouSetChainLength(&count, set, index)) return SSLCERT_CHAIN_CHECK;
    TK_Time now;
    TK_GetTime(&now);
    // Starts at 1 because position 0 is the server's own certificate, whose dates show in its own
    // status.
    for (unsigned position = 1; position < count; position++) {
        TK_Time not_before, not_after;
        if (TK_GetYouSetChainCertValidity(&not_before, &not_after, set, index, position, &g_log))
            return SSLCERT_CHAIN_CHECK;
        // Both ends are included: with dates 50 to 100, a time of 50 or 100 passes, 49 is pending
        // and 101 is expired.
        if (now >= not_before && now <= not_after) continue;
        const unsigned char *der = nullptr;
        unsigned len = 0;
        // If the DER cannot be fetched the verdict still stands; chain_fault just is not filled,
        // and SSLCERT_ChainFault then has nothing to give.
        if (TK_GetYouSetChainCertDER(&der, &len, set, index, position, &g_log) == 0)
            g_store.chain_fault.assign(der, der + len);
        return now < not_before ? SSLCERT_CHAIN_PENDING : SSLCERT_CHAIN_EXPIRED;
    }
    return 0;
}

// The statuses of the certificate and of its chain; *dates answers
// CheckChainDates.
int CheckChain(const unsigned char *der, unsigned len, int *cert_status, int *chain_status,
               int *dates) {
    if (!der || !len) return SSLCERT_DECODING;
    // Runs first so that an unknown issuer or a bad signature is reported as such, before any
    // status is asked for.
    int result = CheckSignature(der, len);
    if (result) return result;
    CertHolder cert;
    SetHolder set;
    TK_Item in = {const_cast<unsigned char *>(der), len};
    if (TK_CreateCert(&cert.cert)) return SSLCERT_NO_MEMORY;
    if (TK_SetCertBER(cert.cert, &in, &g_log)) return SSLCERT_DECODING;
    if (NewTrustSet(&set.set) || !set.set) return SSLCERT_TRUST_SET;
    TK_Time cert_time, chain_time;
    unsigned index = 0;
    if (TK_AddYouSetCert(&index, set.set, cert.cert, 0, &g_store.iface, &g_log, nullptr) ||
        TK_GetYouSetStatus(chain_status, &chain_time, set.set, index) ||
        TK_GetYouSetChainCertStatus(cert_status, &cert_time, set.set, index, 0))
        return SSLCERT_CHAIN_CHECK;
    *dates = CheckChainDates(set.set, index);
    // Only a failed date check is an error of this function. A pending or expired issuer comes
    // back through *dates with a result of 0, so that the caller can weigh it against the
    // statuses.
    return *dates == SSLCERT_CHAIN_CHECK ? SSLCERT_CHAIN_CHECK : 0;
}

// The texts for the two SSL_Certificate functions, copied so that they outlive the parsed
// certificate.
struct CertInfo {
    std::string version, serial, issuer, subject, start, end;
};

std::string DateText(TK_Time t) {
    TK_Date d;
    TK_SecondsToDate(&d, t);
    char text[64];
    // Month comes first and only the time is padded, as in "3/9/2031 at 07:05:00 GMT".
    snprintf(text, sizeof text, "%d/%d/%d at %02d:%02d:%02d GMT", d.month, d.day, d.year, d.hour,
             d.minute, d.second);
    return text;
}

int CertificateInfo(const unsigned char *der, unsigned len, CertInfo *info) {
    if (!der || !len || !info) return SSLCERT_BAD_ARGUMENT;
    CertHolder cert;
    if (TK_CreateCert(&cert.cert)) return SSLCERT_NO_MEMORY;
    TK_Item in = {const_cast<unsigned char *>(der), len};
    TK_CertFields f;
    const char *issuer = nullptr;
    const char *subject = nullptr;
    if (TK_SetCertBER(cert.cert, &in, &g_log) || TK_GetCertFields(&f, cert.cert, &g_log) ||
        TK_GetNameText(&issuer, f.issuer, &g_log) || TK_GetNameText(&subject, f.subject, &g_log))
        return SSLCERT_DECODING;
    char number[8];
    // X.509 encodes the version from zero, so a version 3 certificate holds 2 and is shown as "
    // 3", padded to two places.
    snprintf(number, sizeof number, "%2d", f.version + 1);
    info->version = number;
    // The serial in hex: its bytes may be anything, a text must not be.
    static const char kHex[] = "0123456789ABCDEF";
    info->serial.clear();
    for (unsigned i = 0; i < f.serial.len; i++) {
        // Each byte becomes two digits, the high half first, with a colon between bytes: 0x0a 0xff
        // gives "0A:FF". An empty serial gives an empty text.
        if (i) info->serial += ':';
        info->serial += kHex[f.serial.data[i] >> 4];
        info->serial += kHex[f.serial.data[i] & 15];
    }
    info->issuer = issuer;
    info->subject = subject;
    info->start = DateText(f.not_before);
    info->end = DateText(f.not_after);
    return 0;
}

}  // namespace

// Several internal faults share one general text. Codes not listed give null, which Error takes as
// nothing to say, so a new code needs a case here to be reported to the user.
const char *SSLCERT_ErrorText(int code) {
    switch (code) {
    case SSLCERT_ROOTS:
        return MSG_GetString(MSG_CERT_NO_ROOTS);
    case SSLCERT_CA_LIST:
        return MSG_GetString(MSG_CERT_NO_CA_LIST);
    case SSLCERT_CRL_LIST:
        return MSG_GetString(MSG_CERT_NO_CRL_LIST);
    case SSLCERT_NO_MEMORY:
        return MSG_GetString(MSG_CERT_NO_MEMORY);
    case SSLCERT_NO_CERTIFICATE:
        return MSG_GetString(MSG_CERT_NO_CERTIFICATE);
    case SSLCERT_NO_PUBLIC_KEY:
        return MSG_GetString(MSG_CERT_NO_PUBLIC_KEY);
    case SSLCERT_NO_PRIVATE_KEY:
        return MSG_GetString(MSG_CERT_NO_PRIVATE_KEY);
    case SSLCERT_KEY_FILE_NAME:
        return MSG_GetString(MSG_CERT_KEY_FILE_NAME);
    case SSLCERT_KEY_FILE_DATA:
        return MSG_GetString(MSG_CERT_KEY_FILE_DATA);
    case SSLCERT_UNKNOWN_FORMAT:
        return MSG_GetString(MSG_CERT_UNKNOWN_FORMAT);
    case SSLCERT_CERT_FILE:
        return MSG_GetString(MSG_CERT_NO_FILE);
    case SSLCERT_CANNOT_LOAD:
        return MSG_GetString(MSG_CERT_CANNOT_LOAD);
    case SSLCERT_NO_NAME:
    case SSLCERT_NO_OWN_NAME:
        return MSG_GetString(MSG_CERT_NO_NAME);
    case SSLCERT_SETTINGS:
        return MSG_GetString(MSG_CERT_SETTINGS);
    case SSLCERT_DATABASE:
    case SSLCERT_TRUST_SET:
    case SSLCERT_CERT_FILE_DATA:
    case SSLCERT_NAME_FILE_NAME:
    case SSLCERT_CRL_FILE_DATA:
    case SSLCERT_DECODING:
    case SSLCERT_SIGNATURE:
    case SSLCERT_CHAIN_CHECK:
    case SSLCERT_CRL_FILE:
    case SSLCERT_NAME_FILE_DATA:
        return MSG_GetString(MSG_CERT_INTERNAL);
    }
    return nullptr;
}

void SSLCERT_SetMessageSink(void (*sink)(int severity, const char *text)) { g_store.sink = sink; }

// Returns null until the roots and the database exist, and again after a cleanup. The pointer
// leads into the global store and is not the caller's to free.
const TK_DatabaseInterface *SSLCERT_Database(void) {
    return g_store.roots_made ? &g_store.iface : nullptr;
}

// Adds one file's certificates or CRLs to the database. The certificate object itself is dropped;
// only the result code comes back.
int SSLCERT_LoadFile(const char *path, int crl) {
    TK_Object *cert = nullptr;
    int result = path ? LoadFileInto(path, &cert, crl != 0) : SSLCERT_BAD_ARGUMENT;
    TK_DestroyCert(&cert);
    return result;
}

// Loads the trust, the client certificate and its key, in that order, and stops at the first of
// them that fails. The trust already loaded stays in the store after a failure, and
// SSLCERT_Cleanup is what removes it.
int SSLCERT_Setup(const char *name_file, const char *cert_file, const char *key_file,
                  const char *ca_list, const char *crl_list) {
    g_store.cleaned = false;
    // Reports the cause and then the general outcome, and returns the outcome. A cause without a
    // text of its own, such as SSLCERT_BAD_ARGUMENT, is not shown, so the user sees just the
    // second message.
    auto fail = [](int step, int result) {
        Error(step);
        Error(result);
        return result;
    };
    int step = LoadTrust(name_file, ca_list, crl_list);
    if (step) return fail(step, SSLCERT_NO_CERTIFICATE);
    std::string path;
    if (GetPath(&path, "SSL_CERT_FILE", cert_file))
        return fail(SSLCERT_NO_CERTIFICATE, SSLCERT_NO_CERTIFICATE);
    if ((step = LoadClientCert(path))) return fail(step, SSLCERT_NO_CERTIFICATE);
    unsigned char *key = nullptr;
    unsigned key_len = 0;
    // The public key arrives in a buffer from TK_Alloc; it is copied into the store and then
    // released with TK_Free.
    if (SSLCERT_GetPublicKey(g_store.client_cert.data(), (unsigned)g_store.client_cert.size(), &key,
                             &key_len)) {
        Wipe(g_store.client_cert);
        return fail(SSLCERT_NO_PUBLIC_KEY, SSLCERT_NO_PUBLIC_KEY);
    }
    g_store.client_key.assign(key, key + key_len);
    TK_Free(key);
    // If GetPath fails, step is still 0 from the successful LoadClientCert, and the fail call
    // below then uses SSLCERT_NO_PRIVATE_KEY as the cause.
    if (GetPath(&path, "SSL_PRIVATE_KEY_FILE", key_file) || (step = LoadPrivateKey(path))) {
        // Without its key the certificate is of no use either.
        Wipe(g_store.client_cert);
        Wipe(g_store.client_key);
        return fail(step ? step : SSLCERT_NO_PRIVATE_KEY, SSLCERT_NO_PRIVATE_KEY);
    }
    const char *mode = getenv("SSL_CLIENT_VERIFICATION_MODE");
    if (mode && *mode) {
        // The longer word is tested first, because "VERIFY_STRICT" also begins with "VERIFY" and
        // would otherwise give 2. Case is ignored, and any other value leaves the mode as it was.
        if (strncasecmp(mode, "VERIFY_STRICT", 13) == 0) g_store.mode = 3;
        else if (strncasecmp(mode, "VERIFY", 6) == 0) g_store.mode = 2;
    }
    const char *depth = getenv("SSL_CLIENT_VERIFICATION_DEPTH");
    if (depth && *depth) g_store.depth = atoi(depth);
    return 0;
}

// Returns the store to its state before setup, apart from the message sink, which is kept. Records
// filled by SSLCERT_ChainFault are no longer valid after this.
void SSLCERT_Cleanup(void) {
    if (g_store.cleaned) return;
    g_store.cleaned = true;
    CERTDB_Free(&g_store.db);
    // The interface must not keep pointing at the freed database; InitDatabase sets it anew when
    // the roots are next made.
    g_store.iface.user = nullptr;
    g_store.roots.clear();
    g_store.roots_made = false;
    Wipe(g_store.client_cert);
    Wipe(g_store.client_key);
    Wipe(g_store.private_key);
    Wipe(g_store.own_name);
    g_store.chain_fault.clear();
    g_store.mode = 1;
    g_store.depth = 10;
}

// Returns the certificate's whole encoded public key field in a new buffer, which the caller
// releases with TK_Free. The two outputs are filled only after the certificate has been parsed.
int SSLCERT_GetPublicKey(const unsigned char *der, unsigned int len, unsigned char **key,
                         unsigned int *key_len) {
    if (!der || !len || !key || !key_len) return SSLCERT_BAD_ARGUMENT;
    CertHolder cert;
    if (TK_CreateCert(&cert.cert)) return SSLCERT_NO_MEMORY;
    TK_Item in = {const_cast<unsigned char *>(der), len};
    const TK_CertInnerFields *r = nullptr;
    if (TK_SetCertBER(cert.cert, &in, &g_log) || TK_GetCertTBSRecord(&r, cert.cert, &g_log))
        return SSLCERT_DECODING;
    *key = static_cast<unsigned char *>(TK_Alloc(r->spki.len));
    if (!*key) return SSLCERT_NO_MEMORY;
    TK_MemCopy(*key, r->spki.data, r->spki.len);
    *key_len = r->spki.len;
    return 0;
}

// Gives one verdict on a server's certificate, in the order chain and signature, the certificate's
// own status, the issuers' dates, and last the host name. The two statuses are also written into
// the record, but only if the chain could be checked at all.
int SSLCERT_VerifyServer(SslCertRecord *record, const char *server_name) {
    if (!record) return SSLCERT_BAD_ARGUMENT;
    // A fault left by an earlier verification must not be taken for one of this certificate.
    g_store.chain_fault.clear();
    int cert_status = 0, chain_status = 0, dates = 0;
    int result = CheckChain(record->data, record->length, &cert_status, &chain_status, &dates);
    if (result) return result;
    record->status = (uint32_t)cert_status;
    record->chain_status = (uint32_t)chain_status;
    switch (cert_status) {
    case TK_STATUS_VALID:
        // The chain's status counts only when the certificate's own is valid. The sum relies on
        // both sets of codes having the same order: a status two above TK_STATUS_PENDING gives the
        // code two above SSLCERT_CHAIN_PENDING. A change to either list must keep them in step.
        if (chain_status >= TK_STATUS_PENDING && chain_status <= TK_STATUS_REVOKED)
            result = SSLCERT_CHAIN_PENDING + chain_status - TK_STATUS_PENDING;
        break;
    case TK_STATUS_PENDING:
        result = SSLCERT_PENDING;
        break;
    case TK_STATUS_EXPIRED:
        result = SSLCERT_EXPIRED;
        break;
    case TK_STATUS_CRL_EXPIRED:
        result = SSLCERT_CRL_EXPIRED;
        break;
    case TK_STATUS_REVOCATION_UNKNOWN:
        result = SSLCERT_REVOCATION_UNKNOWN;
        break;
    case TK_STATUS_REVOKED:
        result = SSLCERT_REVOKED;
        break;
    }
    // Every certificate of the chain must be within its dates, as the
    // server's own must; the server's own faults are told first.
    if (dates && result != SSLCERT_PENDING && result != SSLCERT_EXPIRED &&
        result != SSLCERT_REVOKED && result != SSLCERT_CHAIN_REVOKED)
        result = dates;
    // The certificate kept is the one this verdict is about.
    if (result != dates) g_store.chain_fault.clear();
    // A refusal is final and is returned before the host name is looked at. The verdicts that are
    // tolerated go on, so they too need a matching name.
    if (SSLCERT_Refused(result)) return result;
    // A certificate in order must still be the one of the server asked for.
    CertHolder cert;
    TK_Item in = {record->data, record->length};
    TK_CertFields fields;
    if (TK_CreateCert(&cert.cert)) return SSLCERT_NO_MEMORY;
    if (TK_SetCertBER(cert.cert, &in, &g_log) || TK_GetCertFields(&fields, cert.cert, &g_log))
        return SSLCERT_DECODING;
    // A wrong host replaces even a tolerated verdict such as SSLCERT_CRL_EXPIRED, while a match
    // returns that verdict unchanged, so callers must not treat every nonzero result as a refusal.
    return NameMatchesHost(fields.subject, server_name) ? result : SSLCERT_WRONG_HOST;
}

// Lists the verdicts that let a connection go on: 0, and those where only the revocation
// information is stale or absent. Everything else is refused, including any code added later
// without a case here.
int SSLCERT_Refused(int verdict) {
    switch (verdict) {
    case 0:
    case SSLCERT_CRL_EXPIRED:
    case SSLCERT_REVOCATION_UNKNOWN:
    case SSLCERT_CHAIN_CRL_EXPIRED:
    case SSLCERT_CHAIN_REVOCATION_UNKNOWN:
        return 0;
    }
    return 1;
}

// Gives the certificate behind a chain date verdict, or 0 if the last verification kept none. The
// record's data points into the store, so it must not be freed and is good only until the next
// SSLCERT_VerifyServer or SSLCERT_Cleanup.
int SSLCERT_ChainFault(SslCertRecord *record) {
    if (!record || g_store.chain_fault.empty()) return 0;
    *record = {};
    record->type = 1;
    record->length = (uint16_t)g_store.chain_fault.size();
    record->data = g_store.chain_fault.data();
    return 1;
}

namespace {

// A name of the certificate as one line of at most kNameShown characters:
// the server chose it, so a control character in it cannot break the line
// or the texts it goes into.
std::string NameLine(const std::string &name) {
    enum { kNameShown = 120 };
    std::string line;
    for (unsigned char ch : name) {
        // Tested before adding, so a name of exactly 120 characters is shown whole and one of 121
        // becomes its first 120 followed by "...".
        if (line.size() >= kNameShown) return line + "...";
        // Each control character becomes one '?', which keeps the length the same. Bytes from 0x80
        // up pass unchanged, so text outside ASCII survives.
        line += ch < 0x20 || ch == 0x7f ? '?' : static_cast<char>(ch);
    }
    return line;
}

}  // namespace

// One sentence about the certificate, in a buffer from TK_Alloc that the caller must release. Null
// means that there was no record, that it could not be decoded, or that memory ran out.
char *SSL_CertificateSummary(const SslCertRecord *record) {
    CertInfo info;
    if (!record || CertificateInfo(record->data, record->length, &info)) return nullptr;
    const std::string text = "Certificate: \"" + NameLine(info.subject) + "\", issued by \"" +
                             NameLine(info.issuer) + "\", valid from " + info.start + " to " +
                             info.end + ".";
    char *out = static_cast<char *>(TK_Alloc((unsigned)text.size() + 1));
    if (out) memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// A listing with one field per line, under the same rules for ownership and null as
// SSL_CertificateSummary.
char *SSL_CertificateText(const SslCertRecord *record) {
    CertInfo info;
    if (!record || CertificateInfo(record->data, record->length, &info)) return nullptr;
    // Pairs each label with a pointer into info, which lives until the function returns. The
    // labels are padded to equal width so that the values line up.
    const std::pair<const char *, const std::string *> lines[6] = {
        {"Certificate version:    ", &info.version}, {"Serial Number:          ", &info.serial},
        {"Issuer Name:            ", &info.issuer},  {"Subject Name:           ", &info.subject},
        {"Start Date:             ", &info.start},   {"End Date:               ", &info.end}};
    std::string text = "\n\nCertificate Information Follows:\r\n";
    for (const auto &line : lines) text += std::string(line.first) + *line.second + "\r\n";
    char *out = static_cast<char *>(TK_Alloc((unsigned)text.size() + 1));
    if (out) memcpy(out, text.c_str(), text.size() + 1);
    return out;
}
