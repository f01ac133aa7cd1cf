// The SSL 2.0 client handshake: the connection record's life and one
// message function per handshake state.
#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/core/tk_core.h"
#include "ssl/ssl_engine.h"
#include "ssl/sslcert.h"

namespace {

// The first size is for an incoming message, the second for an outgoing CLIENT-HELLO or
// CLIENT-MASTER-KEY. The two short outgoing messages ask NewPending for 33 and 3 bytes instead.
enum { kMessageBuffer = 32767, kPendingBuffer = 16383 };

enum {
    MSG_ERROR = 0,
    MSG_CLIENT_HELLO = 1,
    MSG_CLIENT_MASTER_KEY = 2,
    MSG_CLIENT_FINISHED = 3,
    MSG_SERVER_HELLO = 4,
    MSG_SERVER_VERIFY = 5,
    MSG_SERVER_FINISHED = 6,
    MSG_REQUEST_CERTIFICATE = 7
};

SslResult Failure(SslConnection *c, SslResult result) {
    SSL_MarkFailed(c);
    return result;
}

// Two-byte fields are big-endian: 00 80 reads as 0 << 8 | 128 = 128, and Put16 writes 0x0002 as 00
// 02.
unsigned Get16(const unsigned char *p) { return (unsigned)p[0] << 8 | p[1]; }
void Put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

// The message may hold key bytes, so it is wiped before it is freed. Clearing the pointer keeps
// SSL_Destroy from freeing it a second time.
void ReleasePending(SslConnection *c) {
    if (c->pending) {
        TK_MemSet(c->pending, 0, c->pending_len);
        TK_Free(c->pending);
    }
    c->pending = nullptr;
    c->pending_len = 0;
}

bool NewPending(SslConnection *c, unsigned size) {
    c->pending = static_cast<unsigned char *>(TK_Alloc(size));
    if (!c->pending) return false;
    TK_MemSet(c->pending, 0, size);
    return true;
}

// Hands the pending message to the record layer; once it has gone out
// (*sent) the whole flags word becomes the next state.
SslResult SendPending(SslConnection *c, SslFlags next, const char *short_text,
                      SslResult short_result, bool *sent = nullptr) {
    if (sent) *sent = false;
    SslResult result = SSL_SendHandshake(c, c->pending, c->pending_len);
    if (result != SslResult::Ok) {
        ReleasePending(c);
        return Failure(c, result);
    }
    // An unfinished write is no error. The buffer and the state stay as they are, and the next
    // handshake step comes back here to go on with the same message.
    if ((c->flags & SSL_WRITE_MASK) != SSL_WRITE_COMPLETE) return SslResult::Ok;
    // Compared before ReleasePending, which sets pending_len to 0. For a 28-byte hello a total of
    // 28 is whole; a different total fails with the caller's text.
    bool whole = c->total == c->pending_len;
    ReleasePending(c);
    if (!whole) {
        SSL_SetLastError("%s", short_text);
        return Failure(c, short_result);
    }
    // Assigned and not or-ed, so the write bits go with the old state. The next sending step then
    // finds the write idle and builds its own message; with the bits left at complete it would
    // skip that.
    c->flags = next;
    if (sent) *sent = true;
    return SslResult::Ok;
}

// One handshake message in a fresh buffer; its length is 0 while none is
// complete.
struct Message {
    // Null until ReadMessage allocates it. The destructor releases it, which lets the Get
    // functions return early from many places without code for it.
    unsigned char *data = nullptr;
    int length = 0;
    ~Message() {
        if (data) {
            // The full buffer is wiped and not just length bytes, since length is 0 while a
            // message is incomplete.
            TK_MemSet(data, 0, kMessageBuffer);
            TK_Free(data);
        }
    }
};

// Any failed read is an I/O failure of the handshake.
SslResult ReadMessage(SslConnection *c, Message *m) {
    m->data = static_cast<unsigned char *>(TK_Alloc(kMessageBuffer));
    if (!m->data) {
        SSL_SetLastError("Out of Memory");
        return Failure(c, SslResult::NoMemory);
    }
    // The result is replaced by Io. Success with a length of 0 means that no whole message is
    // there yet: the callers then return Ok with the state unchanged, and the next step reads
    // again.
    if (SSL_ReadHandshakeMessage(c, m->data, &m->length) != SslResult::Ok)
        return Failure(c, SslResult::Io);
    return SslResult::Ok;
}

SslResult StartCiphers(SslConnection *c) {
    // The keys come first, because both ciphers start from them, and the first failure stops the
    // sequence so that its number reaches the text. The master key, challenge and connection id
    // must be in place by now, as SSL 2.0 derives the keys from them.
    SslResult result = SSL_DeriveKeys(c);
    if (result == SslResult::Ok) result = SSL_StartWriteCipher(c);
    if (result == SslResult::Ok) result = SSL_StartReadCipher(c);
    if (result != SslResult::Ok) {
        SSL_SetLastError("Couldn't initialize cipher stream\n%d", static_cast<int>(result));
        return Failure(c, SslResult::Cipher);
    }
    return SslResult::Ok;
}

// ---- CLIENT-HELLO ----

SslResult SendClientHello(SslConnection *c) {
    // The message is built once, while no write is under way. Building it again on a later call
    // would replace the challenge in the middle of sending the old one.
    if ((c->flags & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        c->role = 1;
        if (!NewPending(c, kPendingBuffer)) {
            SSL_SetLastError("Out of Memory");
            return Failure(c, SslResult::NoMemory);
        }
        SslCacheEntry *cached = c->server_name && c->server_name[0]
                                    ? SSL_CacheFindByName(c->server_name, c->server_port)
                                    : nullptr;
        // The master key is copied from the cache because a resumed handshake skips the step that
        // would make one, and cipher_kind gives back the 3-byte spec. If the server declines the
        // session, GetServerHello drops the id and key again.
        if (cached) {
            memcpy(c->session_id, cached->session_id, cached->session_id_len);
            c->session_id_len = cached->session_id_len;
            memcpy(c->master_key, cached->master_key, cached->master_key_len);
            c->master_key_len = cached->master_key_len;
            memcpy(c->key_arg, cached->key_arg, cached->key_arg_len);
            c->key_arg_len = cached->key_arg_len;
            c->cipher_kind = cached->cipher_kind;
            memcpy(c->chosen_spec, SSL_CipherSpec(c->cipher_kind), 3);
        } else {
            c->session_id_len = 0;
        }
        // The challenge is fresh for a resumed session too: the master key is then an old one, and
        // the challenge and connection id are what make this connection's keys new.
        const unsigned char *random = SSL_RandomBytes(16);
        if (!random) {
            ReleasePending(c);
            SSL_SetLastError("Couldn't generate random sequence");
            return Failure(c, SslResult::Io);
        }
        memcpy(c->challenge, random, 16);
        c->challenge_len = 16;
        unsigned specs_len;
        const unsigned char *specs = SSL_ClientCipherSpecs(&specs_len);
        unsigned char *m = c->pending;
        m[0] = MSG_CLIENT_HELLO;
        Put16(m + 1, 0x0002);
        Put16(m + 3, specs_len);
        Put16(m + 5, c->session_id_len);
        Put16(m + 7, c->challenge_len);
        // After 9 header bytes come specs, session id and challenge. With one 3-byte spec and no
        // id the challenge starts at 12 and the message is 28 bytes long; a 16-byte id moves the
        // challenge to 28 and the end to 44.
        unsigned at = 9;
        memcpy(m + at, specs, specs_len);
        at += specs_len;
        memcpy(m + at, c->session_id, c->session_id_len);
        at += c->session_id_len;
        memcpy(m + at, c->challenge, c->challenge_len);
        c->pending_len = at + c->challenge_len;
    }
    return SendPending(c, SSL_HS_SERVER_HELLO, "Couldn't write Client Hello", SslResult::Io);
}

// An ERROR message in place of the one awaited.
SslResult ServerError(SslConnection *c, const unsigned char *m, bool cipher_special) {
    // The code is in bytes 1 and 2, so the message must have at least 3 bytes; both callers check
    // that first. The message 00 00 01 means no common cipher and gives Cipher instead of
    // Protocol.
    if (cipher_special && Get16(m + 1) == 0x0001) {
        SSL_SetLastError("Couldn't agree on a cipher");
        return Failure(c, SslResult::Cipher);
    }
    SSL_SetLastError("unexpected %s error from server", SSL_ServerErrorName(m + 1));
    return Failure(c, SslResult::Protocol);
}

// ---- SERVER-HELLO ----

// The refusal of the server's certificate for the user, in one line: why,
// and which certificate (the failure text describes it on lines of its own).
void Refuse(SslConnection *c, const char *why, const SslCertRecord *named) {
    std::string line = "Bad Certificate from server. Couldn't Authenticate.";
    // An empty reason, as for verdict 25, adds nothing, so no lone space and dot appear.
    if (why[0]) line += std::string(" ") + why + ".";
    if (char *summary = SSL_CertificateSummary(named)) {
        line += std::string(" ") + summary;
        TK_Free(summary);
    }
    TK_Free(c->refusal);
    c->refusal = static_cast<char *>(TK_Alloc((unsigned)line.size() + 1));
    if (c->refusal) memcpy(c->refusal, line.c_str(), line.size() + 1);
}

SslResult GetServerHello(SslConnection *c) {
    Message msg;
    SslResult read = ReadMessage(c, &msg);
    if (read != SslResult::Ok || msg.length == 0) return read;
    int n = msg.length;
    const unsigned char *m = msg.data;
    if (n < 3) {
        SSL_SetLastError("Server didn't say Hello");
        return Failure(c, SslResult::Protocol);
    }
    if (m[0] == MSG_ERROR) return ServerError(c, m, true);
    // Only a SERVER-HELLO goes on: any other record here, a stray message
    // or bytes that are no SSL at all, breaks the protocol.
    if (m[0] != MSG_SERVER_HELLO || n < 11) {
        SSL_SetLastError("Expected Server-Hello message");
        return Failure(c, SslResult::Protocol);
    }
    // The fixed part takes 11 bytes: type, session hit, certificate type, version and these three
    // lengths. Certificate, specs and connection id follow in that order.
    unsigned cert_len = Get16(m + 5), specs_len = Get16(m + 7), id_len = Get16(m + 9);
    // Every field lies within the message before any is read.
    bool complete = (unsigned)n == 11 + cert_len + specs_len + id_len;
    // A hit counts only if a session was offered; otherwise the handshake goes on as a full one.
    // The short path goes straight to SERVER-VERIFY, with no certificate check and no
    // CLIENT-MASTER-KEY, because the master key came from the cache.
    if (m[1] && c->session_id_len) {
        if (id_len > 32 || id_len < 16) {
            SSL_SetLastError("Protocol Error: connection ID length(%d) breaks protocol",
                             (int)id_len);
            return Failure(c, SslResult::Protocol);
        }
        if (!complete) {
            SSL_SetLastError("Server-Hello message incomplete");
            return Failure(c, SslResult::Protocol);
        }
        memcpy(c->connection_id, m + 11 + cert_len + specs_len, id_len);
        c->connection_id_len = (uint16_t)id_len;
        // The connection id had to be stored first, since the keys depend on it. On failure
        // StartCiphers has already marked the connection.
        if (StartCiphers(c) != SslResult::Ok) return SslResult::Cipher;
        c->flags = SSL_HS_SERVER_VERIFY;
        return SslResult::Ok;
    }
    // What SendClientHello took from the cache is dropped before a new master key is made. With
    // the id length at 0, a failure before SERVER-FINISHED removes no entry from the cache.
    c->session_id_len = 0;
    c->master_key_len = 0;
    c->encrypted = 0;
    if (m[2] != 1) {
        SSL_SetLastError("Server sent an unsupported certificate type (%d)", (int)m[2]);
        return Failure(c, SslResult::Protocol);
    }
    c->server_cert.type = m[2];
    c->server_version = (uint16_t)Get16(m + 3);
    if (specs_len == 0) {
        SSL_SetLastError("Couldn't agree on a cipher with server");
        return Failure(c, SslResult::Cipher);
    }
    if (specs_len % 3) {
        SSL_SetLastError("Protocol Error: cipher specs from server corrupted");
        return Failure(c, SslResult::Protocol);
    }
    if (id_len > 32 || id_len < 16) {
        SSL_SetLastError("Protocol Error: connection ID length(%d) breaks protocol", (int)id_len);
        return Failure(c, SslResult::Protocol);
    }
    if (cert_len == 0) {
        SSL_SetLastError("Server didn't send a certificate");
        return Failure(c, SslResult::Certificate);
    }
    if (!complete) {
        SSL_SetLastError("Server-Hello message incomplete");
        return Failure(c, SslResult::Protocol);
    }
    c->server_cert.data = static_cast<unsigned char *>(TK_Alloc(cert_len));
    c->server_specs = static_cast<unsigned char *>(TK_Alloc(specs_len));
    if (!c->server_cert.data || !c->server_specs) {
        SSL_SetLastError("Out of Memory");
        return Failure(c, SslResult::NoMemory);
    }
    memcpy(c->server_cert.data, m + 11, cert_len);
    c->server_cert.length = (uint16_t)cert_len;
    memcpy(c->server_specs, m + 11 + cert_len, specs_len);
    c->server_specs_len = (uint16_t)specs_len;
    memcpy(c->connection_id, m + 11 + cert_len + specs_len, id_len);
    c->connection_id_len = (uint16_t)id_len;
    // The first spec left after filtering is taken, so a list of 040080 and 020080 ends with
    // 020080. A list with nothing left ends the handshake.
    SSL_FilterCipherSpecs(c);
    if (c->server_specs_len == 0) {
        SSL_SetLastError("Couldn't agree on a cipher with server");
        return Failure(c, SslResult::Cipher);
    }
    memcpy(c->chosen_spec, c->server_specs, 3);
    c->cipher_kind = c->chosen_spec[0];

    // The verdict comes before the master key state is set, so a refused server is sent no
    // CLIENT-MASTER-KEY.
    int verdict = SSLCERT_VerifyServer(&c->server_cert, c->server_name);
    if (SSLCERT_Refused(verdict)) {
        // The certificate at fault: the chain's that is out of its dates,
        // else the server's own.
        SslCertRecord fault;
        const SslCertRecord *named = SSLCERT_ChainFault(&fault) ? &fault : &c->server_cert;
        const char *detail = "Internal error";
        switch (verdict) {
        case 24:
            detail = "Certificate has invalid signature.";
            break;
        case 25:
            detail = "";
            break;
        case SSLCERT_PENDING:
            detail = "Certificate is still pending";
            break;
        case SSLCERT_EXPIRED:
            detail = "Certificate has expired";
            break;
        case SSLCERT_REVOKED:
            detail = "Certificate has been revoked";
            break;
        case SSLCERT_CHAIN_PENDING:
            detail = "A certificate of its chain is still pending";
            break;
        case SSLCERT_CHAIN_EXPIRED:
            detail = "A certificate of its chain has expired";
            break;
        case SSLCERT_CHAIN_REVOKED:
            detail = "A certificate of its chain has been revoked";
            break;
        case SSLCERT_UNKNOWN_ISSUER:
            detail = "Certificate was issued by an unknown certificate authority";
            break;
        case SSLCERT_WRONG_HOST:
            detail = "Certificate was issued to another server";
            break;
        }
        char *text = SSL_CertificateText(named);
        char described[945];
        snprintf(described, sizeof described, "%s", text ? text : "");
        SSL_SetLastError("Bad Certificate from server. Couldn't Authenticate. %s%s", detail,
                         described);
        if (text) TK_Free(text);
        // Called while fault is in scope, since named may point to it. The connection keeps a copy
        // of the text, not the record.
        Refuse(c, detail, named);
        return Failure(c, SslResult::Certificate);
    }
    unsigned char *key = nullptr;
    unsigned key_len = 0;
    // A nonzero return means failure. On success the key buffer passes to the connection, and
    // SSL_Destroy wipes and frees it.
    if (SSLCERT_GetPublicKey(c->server_cert.data, c->server_cert.length, &key, &key_len)) {
        SSL_SetLastError("Bad Certificate from server couldn't authenticate");
        return Failure(c, SslResult::Certificate);
    }
    c->server_key = key;
    c->server_key_len = (uint16_t)key_len;
    c->flags = SSL_HS_MASTER_KEY;
    return SslResult::Ok;
}

// ---- CLIENT-MASTER-KEY ----

SslResult SendClientMasterKey(SslConnection *c) {
    if ((c->flags & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        SslResult result = SSL_MakeClientMasterKey(c);
        if (result != SslResult::Ok) return Failure(c, result);
        if (!NewPending(c, kPendingBuffer)) {
            SSL_SetLastError("Out of Memory");
            return Failure(c, SslResult::NoMemory);
        }
        unsigned char *m = c->pending;
        m[0] = MSG_CLIENT_MASTER_KEY;
        memcpy(m + 1, c->chosen_spec, 3);
        Put16(m + 4, c->clear_key_len);
        Put16(m + 6, c->encrypted_key_len);
        Put16(m + 8, c->key_arg_len);
        // After 10 header bytes come the clear key, the encrypted key and the key argument. With
        // lengths of 11, 128 and 0 the encrypted part starts at 21 and the message is 149 bytes
        // long.
        unsigned at = 10;
        memcpy(m + at, c->clear_key, c->clear_key_len);
        at += c->clear_key_len;
        memcpy(m + at, c->encrypted_key, c->encrypted_key_len);
        at += c->encrypted_key_len;
        memcpy(m + at, c->key_arg, c->key_arg_len);
        c->pending_len = at + c->key_arg_len;
        // The message holds its own copy now, and the null pointer keeps SSL_Destroy from freeing
        // the key again.
        TK_Free(c->encrypted_key);
        c->encrypted_key = nullptr;
    }
    bool sent;
    SslResult result = SendPending(c, SSL_HS_SERVER_VERIFY, "Couldn't write Client Master Key",
                                   SslResult::Io, &sent);
    // Ok without sent means that the write is still under way. This message itself goes out in the
    // clear, so the ciphers must not start before the whole of it has gone.
    if (result != SslResult::Ok || !sent) return result;
    // From here on every record in both directions is encrypted.
    return StartCiphers(c);
}

// ---- SERVER-VERIFY ----

SslResult GetServerVerify(SslConnection *c) {
    Message msg;
    SslResult read = ReadMessage(c, &msg);
    if (read != SslResult::Ok || msg.length == 0) return read;
    int n = msg.length;
    const unsigned char *m = msg.data;
    if (n < 3) {
        SSL_SetLastError("Didn't receive expected Server-Verify mesgsage from server");
        return Failure(c, SslResult::Protocol);
    }
    if (m[0] == MSG_ERROR) return ServerError(c, m, true);
    if (m[0] != MSG_SERVER_VERIFY) {
        SSL_SetLastError("Didn't receive expected Server-Verify mesgsage from server");
        return Failure(c, SslResult::Protocol);
    }
    // One type byte and the 16 bytes of the challenge make 17. The check also keeps the memcmp
    // below within the message.
    if ((unsigned)n != c->challenge_len + 1u) {
        SSL_SetLastError("Incorrect length on Server-Verify message from server");
        return Failure(c, SslResult::Protocol);
    }
    // The challenge coming back under the new keys shows that the server holds the master key,
    // having decrypted it or kept it from an earlier session.
    if (memcmp(m + 1, c->challenge, c->challenge_len)) {
        SSL_SetLastError("Server failed to send correct challenge data");
        return Failure(c, SslResult::Protocol);
    }
    c->flags = SSL_HS_CLIENT_FINISHED;
    return SslResult::Ok;
}

// ---- CLIENT-FINISHED ----

SslResult SendClientFinished(SslConnection *c) {
    if ((c->flags & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        // One type byte and the longest connection id, 32 bytes, that GetServerHello lets through.
        if (!NewPending(c, 33)) {
            SSL_SetLastError("Out of Memory");
            return Failure(c, SslResult::NoMemory);
        }
        c->pending[0] = MSG_CLIENT_FINISHED;
        memcpy(c->pending + 1, c->connection_id, c->connection_id_len);
        c->pending_len = 1u + c->connection_id_len;
    }
    bool sent;
    SslResult result = SendPending(c, SSL_HS_SERVER_FINISHED, "Couldn't write Client Finished",
                                   SslResult::Io, &sent);
    // Reset once, before the wait for SERVER-FINISHED. SendClientCertificate returns to the same
    // wait without a reset, which is how a second request is noticed.
    if (sent) c->cert_requested = 0;
    return result;
}

// ---- SERVER-FINISHED ----

SslResult GetServerFinished(SslConnection *c) {
    Message msg;
    SslResult read = ReadMessage(c, &msg);
    if (read != SslResult::Ok || msg.length == 0) return read;
    int n = msg.length;
    const unsigned char *m = msg.data;
    // A SERVER-FINISHED may carry no session id at all: one byte.
    if (n < 3 && m[0] != MSG_SERVER_FINISHED) {
        SSL_SetLastError("Didn't receive expected Server-Finsihed mesgsage from server");
        return Failure(c, SslResult::Protocol);
    }
    if (m[0] == MSG_ERROR) {
        unsigned code = Get16(m + 1);
        if (code == 0x0004) SSL_SetLastError("Server didn't like client's certificate");
        else if (code == 0x0006)
            SSL_SetLastError("Server doesn't support client's certificate type");
        else SSL_SetLastError("Unexpected %s error from server", SSL_ServerErrorName(m + 1));
        return Failure(
            c, code == 0x0004 || code == 0x0006 ? SslResult::Certificate : SslResult::Other);
    }
    if (m[0] == MSG_REQUEST_CERTIFICATE) {
        if (c->cert_requested) {
            SSL_SetLastError("Protocol Error: server request authentication twice");
            return Failure(c, SslResult::Protocol);
        }
        c->cert_requested = 1;
        // Two type bytes and a challenge of 16 to 32 bytes. The upper bound also limits the copy
        // into cert_challenge.
        if (n < 18 || n > 34) {
            SSL_SetLastError("Get-Request-Certificate incorrect length from server");
            return Failure(c, SslResult::Protocol);
        }
        if (m[1] != 1) {
            SSL_SetLastError("Server requested unsupported type of client authentication");
            return Failure(c, SslResult::Protocol);
        }
        memcpy(c->cert_challenge, m + 2, (size_t)n - 2);
        c->cert_challenge_len = (uint16_t)(n - 2);
        c->flags = SSL_HS_CLIENT_CERTIFICATE;
        return SslResult::Ok;
    }
    if (m[0] == MSG_SERVER_FINISHED) {
        if (n > 17) {
            SSL_SetLastError(
                "Server-Finished SessionID is bigger than protocol allows (%d bytes max)", 16);
            return Failure(c, SslResult::Protocol);
        }
        // Between 0 and 16: an empty message has returned above, and n is at most 17 here.
        unsigned id_len = (unsigned)n - 1;
        // Without an id or a server name there is nothing to find the session by later, so it is
        // not stored. A resumed connection stores its session again, under the id just received.
        if (id_len && c->server_name && c->server_name[0]) {
            memcpy(c->session_id, m + 1, id_len);
            c->session_id_len = (uint16_t)id_len;
            SSL_CacheStoreByName(c->session_id, id_len, c->master_key, c->master_key_len,
                                 c->key_arg, c->key_arg_len, c->cipher_kind, c->server_name,
                                 c->server_port);
        }
        c->flags = SSL_HS_DONE;
        // The text tells of the last handshake; an older failure no longer holds.
        SSL_SetLastError("%s", "");
        return SslResult::Ok;
    }
    SSL_SetLastError("Didn't receive expected Server-Finsihed mesgsage from server");
    return Failure(c, SslResult::Protocol);
}

// ---- CLIENT-CERTIFICATE: no certificate is ever attached, so the answer
// is the ERROR NO-CERTIFICATE. ----

SslResult SendClientCertificate(SslConnection *c) {
    if ((c->flags & SSL_WRITE_MASK) == SSL_WRITE_IDLE) {
        if (!NewPending(c, 3)) {
            SSL_SetLastError("Out of Memory");
            return Failure(c, SslResult::NoMemory);
        }
        c->pending[0] = MSG_ERROR;
        Put16(c->pending + 1, 0x0002);
        c->pending_len = 3;
    }
    return SendPending(c, SSL_HS_SERVER_FINISHED, "Couldn't send no certificate error mesg",
                       SslResult::Other);
}

}  // namespace

const char *SSL_ServerErrorName(const unsigned char code[2]) {
    // An unknown code is written into this one static buffer, so the returned text holds until the
    // next unknown code. The bytes 00 03 give UNKNOWN (0x0003).
    static char unknown[32];
    switch (Get16(code)) {
    case 0x0001:
        return "NO CIPHER";
    case 0x0002:
        return "NO CERTIFICATE";
    case 0x0004:
        return "BAD CERTIFICATE";
    case 0x0006:
        return "UNSUPPORTED CERTIFICATE TYPE";
    }
    snprintf(unknown, sizeof unknown, "UNKNOWN (0x%02x%02x)", code[0], code[1]);
    return unknown;
}

SslResult SSL_Init(int cache_size) {
    SSL_SetLastError("%s", "");
    SSL_CacheSetSize(cache_size);
    return SSL_CacheInit();
}

void SSL_CleanUp(void) {
    SSLCERT_Cleanup();
    SSL_CacheFree();
    SSL_RandomFree();
}

SslConnection *SSL_New(void) {
    SslConnection *c = static_cast<SslConnection *>(TK_Alloc(sizeof(SslConnection)));
    // The zeros are the starting state: null pointers mean that nothing is held yet, and flags of
    // 0 make the first SSL_HandshakeStep begin with CLIENT-HELLO.
    if (c) TK_MemSet(c, 0, sizeof *c);
    return c;
}

void SSL_Destroy(SslConnection *c) {
    if (!c) return;
    TK_Free(c->server_specs);
    auto wipe = [](unsigned char *p, unsigned len) {
        if (p) TK_MemSet(p, 0, len);
        TK_Free(p);
    };
    wipe(c->server_key, c->server_key_len);
    wipe(c->write_key, (unsigned)c->write_key_len);
    wipe(c->read_key, (unsigned)c->read_key_len);
    wipe(c->encrypted_key, c->encrypted_key_len);
    wipe(c->server_cert.data, c->server_cert.length);
    wipe(c->pending, c->pending_len);
    SSL_FreeCipher(c->write_cipher);
    SSL_FreeCipher(c->read_cipher);
    TK_Free(c->server_name);
    TK_Free(c->refusal);
    // The record holds the master key, challenge and ids in itself, so it is wiped as well, and
    // last, since the calls above take their pointers and lengths from it.
    TK_MemSet(c, 0, sizeof *c);
    TK_Free(c);
}

void SSL_SetServerName(SslConnection *c, const char *name, uint16_t port) {
    if (!c || !name) return;
    // An earlier name is replaced. Name and port must be set before the first handshake step,
    // because they select the cached session to offer, and the certificate is later checked
    // against the name.
    TK_Free(c->server_name);
    size_t n = strlen(name);
    c->server_name = static_cast<char *>(TK_Alloc((unsigned)n + 1));
    if (c->server_name) memcpy(c->server_name, name, n + 1);
    c->server_port = port;
}

void SSL_MarkFailed(SslConnection *c) {
    // One failed step can arrive here twice, from Failure and then from SSL_Step; the second call
    // changes nothing.
    if (c->flags & SSL_FAILURE) return;
    c->flags |= SSL_FAILURE;
    // The session in use is taken out of the cache so that it is not offered again. In a full
    // handshake the id length is 0 until SERVER-FINISHED brings an id, so an earlier failure has
    // nothing to remove.
    if (c->server_name && c->session_id_len)
        SSL_CacheRemoveSession(c->server_name, c->server_port, c->session_id, c->session_id_len);
}

void SSL_SetSocket(SslConnection *c, int socket) {
    if (c) c->socket = socket;
}
int SSL_GetSocket(SslConnection *c) { return c ? c->socket : 0; }
void SSL_SetUserData(SslConnection *c, void *user) {
    if (c) c->user = user;
}
void *SSL_GetUserData(SslConnection *c) { return c ? c->user : nullptr; }
SslFlags SSL_GetFlags(SslConnection *c) { return c ? c->flags : 0; }
const char *SSL_GetRefusal(const SslConnection *c) { return c ? c->refusal : nullptr; }

SslResult SSL_HandshakeStep(SslConnection *c) {
    if (c->flags & SSL_FAILURE) return SslResult::Other;
    if (c->flags & SSL_HS_DONE) return SslResult::Ok;
    if ((c->flags & SSL_HS_MASK) == 0) c->flags |= SSL_HS_CLIENT_HELLO;
    SslResult result;
    // One call runs one state, which handles at most one message and moves the flags on itself. A
    // whole handshake therefore takes repeated calls.
    switch (c->flags & SSL_HS_MASK) {
    case SSL_HS_CLIENT_HELLO:
        result = SendClientHello(c);
        break;
    case SSL_HS_SERVER_HELLO:
        result = GetServerHello(c);
        break;
    case SSL_HS_MASTER_KEY:
        result = SendClientMasterKey(c);
        break;
    case SSL_HS_SERVER_VERIFY:
        result = GetServerVerify(c);
        break;
    case SSL_HS_CLIENT_FINISHED:
        result = SendClientFinished(c);
        break;
    case SSL_HS_SERVER_FINISHED:
        result = GetServerFinished(c);
        break;
    case SSL_HS_CLIENT_CERTIFICATE:
        result = SendClientCertificate(c);
        break;
    default:
        result = Failure(c, SslResult::Other);
    }
    return result;
}

SslStatus SSL_Step(SslConnection *c) {
    if (!c) return SslStatus::Failed;
    // A step that failed has marked the connection; the mark is what lasts.
    if (SSL_HandshakeStep(c) != SslResult::Ok) SSL_MarkFailed(c);
    // The failure mark is tested before the done bit, so a connection that broke after its
    // handshake reports Failed. Again covers both waiting for the network and a finished step with
    // more to follow, so the caller repeats until Done or Failed.
    if (c->flags & SSL_FAILURE) return SslStatus::Failed;
    return (c->flags & SSL_HS_DONE) ? SslStatus::Done : SslStatus::Again;
}
