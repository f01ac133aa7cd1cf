// The SSL 2.0 client engine: the connection record, the record layer (MAC,
// RC4, sequence numbers), the handshake one message per step, the session
// cache, and the keys, ciphers and randomness behind them. The engine never
// touches a socket: it asks the socket hooks to move exactly n bytes and
// reads the outcome in the connection's I/O status word on its next step.
//
// Three kinds of answer, each a type of its own so that none passes for
// another (or for a conductor code) without a conversion the reader sees:
// engine calls answer an SslResult, counts and lengths travel apart from it;
// net-facing calls answer an SslStatus; the connection's state is the
// unsigned flags word. Only the net handler turns them into conductor codes.
#pragma once

#include <cstdint>

struct SslCipher;

// Why an engine call failed. The failures keep to a band of their own
// (-2001 to -2006) that no conductor code (include/api_ids.h) and no toolkit
// status (256-323) uses, so that even a number in a log names one layer.
enum class [[nodiscard]] SslResult : int32_t{
    Ok = 0,
    NoMemory = -2001,
    Io = -2002,  // a failed read or write
    Protocol = -2003,
    Cipher = -2004,  // no common cipher, or the chosen one cannot start
    Certificate = -2005,
    Other = -2006,  // anything else, and a call the connection's state refuses
};

// What a net-facing call (a handshake step, a receive, a send) came to.
enum class SslStatus : int32_t {
    Done = 127,
    Again = 0,  // not yet: call again on the next pass
    Failed = -127,
};

// The flags word, unsigned so that a failed connection's word never reads as
// a negative result: read state (bits 0-3), write state (bits 4-7),
// handshake state (0x100..0x8000), done and failure marks.
using SslFlags = uint32_t;
enum SslFlag : SslFlags {
    SSL_READ_IDLE = 0,
    SSL_READ_DROPPED = 1,
    SSL_READ_HEADER = 2,
    SSL_READ_BODY = 4,
    SSL_READ_READY = 8,
    SSL_READ_MASK = 0x0f,
    SSL_WRITE_IDLE = 0,
    SSL_WRITE_MORE = 0x10,
    SSL_WRITE_LAST = 0x20,
    SSL_WRITE_COMPLETE = 0x40,
    SSL_WRITE_MASK = 0xf0,
    SSL_HS_CLIENT_HELLO = 0x100,
    SSL_HS_SERVER_HELLO = 0x200,
    SSL_HS_MASTER_KEY = 0x400,
    SSL_HS_CLIENT_FINISHED = 0x800,
    SSL_HS_SERVER_VERIFY = 0x1000,
    SSL_HS_CLIENT_CERTIFICATE = 0x4000,
    SSL_HS_SERVER_FINISHED = 0x8000,
    SSL_HS_MASK = 0xff00,
    SSL_HS_DONE = 0x1000000,
    SSL_FAILURE = 0x80000000u,
};

enum {
    SSL_MAX_RECORD = 32767,
    SSL_MAC_SIZE = 16,
    SSL_MAX_CLEAR_DATA = 32765,
    SSL_MAX_ENCRYPTED_DATA = 16372 - SSL_MAC_SIZE,
    // The longest host name a session-cache entry holds (a DNS name's 253
    // characters, a final dot and the terminator); a longer one is never cached.
    SSL_SERVER_NAME = 256,
};

struct SslCertRecord {
    uint32_t type;  // 1 X.509
    uint16_t length;
    unsigned char *data;
    uint32_t status;        // the certificate's own status (toolkit statuses)
    uint32_t chain_status;  // the chain's
};

struct SslConnection {
    SslFlags flags;
    int socket;
    unsigned char read_sequence[4];
    unsigned char write_sequence[4];
    uint16_t server_version;
    uint32_t role;  // 1 once CLIENT-HELLO is built: the client end
    unsigned char *server_specs;
    uint16_t server_specs_len;
    unsigned char chosen_spec[3];
    int cipher_kind;
    unsigned char session_id[16];
    uint16_t session_id_len;
    unsigned char challenge[32];
    uint16_t challenge_len;
    int mode;
    unsigned char cert_challenge[32];
    uint16_t cert_challenge_len;
    unsigned char cert_requested;
    unsigned char *server_key;  // DER SubjectPublicKeyInfo
    uint16_t server_key_len;
    SslCertRecord server_cert;
    uint16_t connection_id_len;
    unsigned char connection_id[32];
    uint16_t clear_key_len;
    unsigned char clear_key[32];
    uint16_t encrypted_key_len;
    unsigned char *encrypted_key;
    uint16_t master_key_len;
    unsigned char master_key[32];
    unsigned char encrypted;
    uint16_t key_arg_len;
    unsigned char key_arg[128];
    unsigned char *write_key;
    unsigned char *read_key;
    int write_key_len;
    int read_key_len;
    SslCipher *write_cipher;
    SslCipher *read_cipher;
    // Record layer.
    unsigned char header[3];
    unsigned char *pending;  // a handshake message being sent
    unsigned int pending_len;
    int io_status;
    int closed;  // the peer closed at a record boundary
    int available;
    int read_offset;
    unsigned char read_buffer[SSL_MAX_RECORD + 1];
    unsigned char write_area[3 + 32766];
    unsigned int expected;
    const unsigned char *data;
    unsigned int remaining;
    unsigned int last_chunk;
    unsigned int total;
    // The server's whole host name (null when none was set), which the
    // certificate must name, and its port: together the session-cache key.
    char *server_name;
    uint16_t server_port;
    void *user;
    char *refusal;  // SSL_GetRefusal's, a TK_Alloc block
};

// Socket hooks: move exactly n bytes and report the bytes moved (0 when the
// peer closed, SSL_IO_FAILED) into the status word, which the engine reads
// on its next step.
enum { SSL_IO_FAILED = -1 };
typedef void (*SSL_IOHook)(int *status, int socket, unsigned char *buffer, int n, void *user);

// ---- Engine ----
// Empties the last-error text and makes the session cache.
SslResult SSL_Init(int cache_size);
void SSL_CleanUp(void);
SslConnection *SSL_New(void);
void SSL_Destroy(SslConnection *c);
// Copies the whole name (nothing is cut); out of memory leaves no name, which
// no certificate matches.
void SSL_SetServerName(SslConnection *c, const char *name, uint16_t port);
void SSL_SetSocket(SslConnection *c, int socket);
int SSL_GetSocket(SslConnection *c);
void SSL_SetUserData(SslConnection *c, void *user);
void *SSL_GetUserData(SslConnection *c);
// One handshake step: Done, Again, or Failed (also for no connection).
SslStatus SSL_Step(SslConnection *c);
// Marks the connection failed; the first failure also drops the session it
// used or was given from the cache, so that no later connection resumes a
// session whose records failed their checks. An orderly close is no failure.
void SSL_MarkFailed(SslConnection *c);
// Runs the message function of the connection's state: Ok while the
// handshake goes on and once it is done, else why the step failed (Other
// for a connection that had failed before). The state is the flags word.
SslResult SSL_HandshakeStep(SslConnection *c);
// The text of the last failure; empty again once a handshake is done.
const char *SSL_GetLastError(void);
SslFlags SSL_GetFlags(SslConnection *c);
// The description of the server certificate that a failure text carries.
char *SSL_CertificateText(const SslCertRecord *record);
// The certificate in one line for the user: its subject, its issuer and
// the dates it is valid between; null when it cannot be read.
char *SSL_CertificateSummary(const SslCertRecord *record);
// Why the server's certificate was refused, naming the certificate at
// fault, in one line for the user; null when no certificate was refused.
const char *SSL_GetRefusal(const SslConnection *c);
// The name of an SSL error code.
const char *SSL_ServerErrorName(const unsigned char code[2]);

// ---- Record layer ----
void SSL_SetIOHooks(SSL_IOHook read, SSL_IOHook write);
// Bytes handed out; *status Done with data (0 bytes at end of stream), Again
// not yet, Failed (0 bytes).
int SSL_Recv(SslStatus *status, SslConnection *c, unsigned char *buffer, int length);
// The total once all went out (*status Done); 0 while pending (Again) and
// when it failed (Failed), also before the handshake is done.
int SSL_Send(SslStatus *status, SslConnection *c, const unsigned char *data, int length);
// One read step for a handshake message: *length its length, 0 while none
// is complete.
SslResult SSL_ReadHandshakeMessage(SslConnection *c, unsigned char *buffer, int *length);
// One write step of a handshake message; the write state tells when it has
// gone out and the connection's total how much went.
SslResult SSL_SendHandshake(SslConnection *c, const unsigned char *message, unsigned int length);
// Other while the handshake goes on or after a failure: the client sends no
// ERROR of its own then.
SslResult SSL_SendError(SslConnection *c, int code);
SslResult SSL_StartReadCipher(SslConnection *c);
SslResult SSL_StartWriteCipher(SslConnection *c);
void SSL_NextSequence(unsigned char counter[4]);
// 1 when decrypted bytes wait to be handed out.
int SSL_Pending(SslConnection *c);
void SSL_SetLastError(const char *format, ...);

// ---- Session cache ----
struct SslCacheEntry {
    unsigned char session_id[16];
    unsigned char master_key[32];
    unsigned char key_arg[128];
    char server_name[SSL_SERVER_NAME];
    uint16_t server_port;
    int64_t time_stored;
    int in_use;
    int cipher_kind;
    uint16_t master_key_len;
    uint16_t key_arg_len;
    uint16_t session_id_len;
};
void SSL_CacheSetSize(int n);
int SSL_CacheSetTimeout(int seconds);
SslResult SSL_CacheInit(void);
void SSL_CacheFree(void);
void SSL_CacheClearEntry(int index);
void SSL_CacheStoreByName(const unsigned char *session_id, unsigned int id_len,
                          const unsigned char *master_key, unsigned int key_len,
                          const unsigned char *key_arg, unsigned int arg_len, int cipher_kind,
                          const char *server_name, uint16_t port);
// The live session of exactly this host and port, or none.
SslCacheEntry *SSL_CacheFindByName(const char *server_name, uint16_t port);
// Drops the entry of this host and port when it holds this session.
void SSL_CacheRemoveSession(const char *server_name, uint16_t port, const unsigned char *session_id,
                            unsigned int id_len);
// For tests: the clock the cache reads.
void SSL_CacheSetClock(int64_t (*now)(void));

// ---- Keys and randomness ----
int SSL_RandomInit(void);
// min(n, 256) random bytes in a shared buffer, or none.
const unsigned char *SSL_RandomBytes(unsigned int n);
void SSL_RandomFree(void);
int SSL_IsSupportedCipher(const unsigned char spec[3]);
const unsigned char *SSL_CipherSpec(int kind);
const unsigned char *SSL_ClientCipherSpecs(unsigned int *length);
SslResult SSL_CipherKeySizes(int kind, int *key_len, int *key_arg_len);
int SSL_CipherBlockSize(int kind);
void SSL_FilterCipherSpecs(SslConnection *c);
SslResult SSL_MakeClientMasterKey(SslConnection *c);
SslResult SSL_DeriveKeys(SslConnection *c);
// 1 with both keys, 0 for an unknown spec or out of memory.
int SSL_KeyMaterial(const unsigned char spec[3], const unsigned char *master,
                    unsigned int master_len, const unsigned char *challenge,
                    unsigned int challenge_len, const unsigned char *connection_id,
                    unsigned int id_len, unsigned char **key_a, int *a_len, unsigned char **key_b,
                    int *b_len);
// A new 16-byte block with MD5 over the pieces (a null or empty piece is
// skipped); the caller frees it with SSL_FreeDigest.
unsigned char *SSL_DigestPieces(const unsigned char *p1, unsigned int l1, const unsigned char *p2,
                                unsigned int l2, const unsigned char *p3, unsigned int l3,
                                const unsigned char *p4, unsigned int l4, const unsigned char *p5,
                                unsigned int l5);
unsigned char *SSL_ComputeMAC(const unsigned char *secret, unsigned int secret_len,
                              const unsigned char *data, unsigned int data_len,
                              const unsigned char *padding, unsigned int pad_len,
                              const unsigned char sequence[4]);
void SSL_FreeDigest(unsigned char *digest);
SslCipher *SSL_NewCipher(const unsigned char *key, unsigned int len, int encrypt);
SslCipher *SSL_NewRSACipher(const unsigned char *key, unsigned int len, int public_key);
const unsigned char *SSL_CipherUpdate(SslCipher *cipher, const unsigned char *data,
                                      unsigned int len, unsigned int *out_len);
const unsigned char *SSL_CipherFinal(SslCipher *cipher, unsigned int *out_len);
void SSL_FreeCipher(SslCipher *cipher);
// PKCS #1 v1.5 under the server's public key; a static buffer, or none.
const unsigned char *SSL_RSAEncrypt(const unsigned char *data, unsigned int len,
                                    const unsigned char *key, unsigned int key_len,
                                    unsigned int *out_len);
