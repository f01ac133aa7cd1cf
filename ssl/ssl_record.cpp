// The SSL 2.0 record layer: headers of two or three bytes, the MD5 MAC, RC4
// and one sequence number per direction, over the socket hooks.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crypto/core/tk_core.h"
#include "ssl/ssl_engine.h"

namespace {

// Moves records between a connection and two socket hooks, one step per call. A step starts at
// most one hook call, and the next step judges the result left in io_status, so the hook must have
// finished by then. Reading goes from idle through header and body to ready; writing goes from
// idle through more or last to complete. Both directions share io_status, so one result must be
// used before the other direction starts a hook. Once the connection is marked encrypted, records
// also pass through the MAC and the ciphers. The hooks and the error text serve all connections.
SSL_IOHook g_read_hook = nullptr;
SSL_IOHook g_write_hook = nullptr;
char g_last_error[1024];

void Fail(SslConnection *c) { SSL_MarkFailed(c); }
bool Failed(const SslConnection *c) { return (c->flags & SSL_FAILURE) != 0; }
unsigned ReadState(const SslConnection *c) { return c->flags & SSL_READ_MASK; }
unsigned WriteState(const SslConnection *c) { return c->flags & SSL_WRITE_MASK; }
// The flags word also holds the write state and the handshake and failure bits, so only the read
// field is replaced.
void SetReadState(SslConnection *c, unsigned s) {
    c->flags = (c->flags & ~(uint32_t)SSL_READ_MASK) | s;
}
void SetWriteState(SslConnection *c, unsigned s) {
    c->flags = (c->flags & ~(uint32_t)SSL_WRITE_MASK) | s;
}

// Failures while reading answer a protocol error and while writing an I/O
// one at the client end.
SslResult ReadFailure(SslConnection *c) {
    Fail(c);
    return SslResult::Protocol;
}

// MACs compare in constant time.
bool SameMAC(const unsigned char *a, const unsigned char *b) {
    unsigned char diff = 0;
    // Differences gather in diff and the loop runs to the end, so its time does not tell where the
    // first wrong byte was.
    for (int i = 0; i < SSL_MAC_SIZE; i++) diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

void ReadHook(SslConnection *c, unsigned char *buffer, int n) {
    // Set before the call, so that an unset hook, or one that reports nothing, counts as a failure
    // in the next step.
    c->io_status = SSL_IO_FAILED;
    if (g_read_hook) g_read_hook(&c->io_status, c->socket, buffer, n, c->user);
}

void WriteHook(SslConnection *c, unsigned char *buffer, int n) {
    c->io_status = SSL_IO_FAILED;
    if (g_write_hook) g_write_hook(&c->io_status, c->socket, buffer, n, c->user);
}

unsigned BodyLength(const SslConnection *c) {
    // The top bit marks a two-byte header with 15 bits of length; otherwise 14 bits remain and a
    // padding byte follows. Header bytes 0x81 0x2c give 0x01 << 8 | 0x2c, which is 300.
    unsigned mask = (c->header[0] & 0x80) ? 0x7f : 0x3f;
    return (unsigned)(c->header[0] & mask) << 8 | c->header[1];
}

// Decrypts, checks and unwraps the body of a record just read; its data
// waits in the read buffer (available bytes).
SslResult InternalReadRecord(SslConnection *c) {
    if (c->io_status < 0) {
        Fail(c);
        return SslResult::Other;
    }
    unsigned len = BodyLength(c);
    bool three = !(c->header[0] & 0x80);
    // The third header byte was not read with the first two, so it arrives in front of the body
    // and adds one to the expected count.
    unsigned want = three ? len + 1 : len;
    if ((unsigned)c->io_status != want) {
        SSL_SetLastError("Couldn't read SSL record body");
        return ReadFailure(c);
    }
    unsigned padding = 0;
    if (three) {
        // That first byte is the padding count. It is taken out and the body moved down, so both
        // header forms look alike from here on.
        padding = c->read_buffer[0];
        memmove(c->read_buffer, c->read_buffer + 1, len);
    }
    if (!c->encrypted) {
        c->available = (int)len;
    } else {
        // The record must hold the MAC and its padding before anything is read from it.
        if (len < SSL_MAC_SIZE + padding) {
            SSL_SetLastError("An I/O error has occured.  Please try again later.");
            return ReadFailure(c);
        }
        unsigned got = 0;
        // The whole body, MAC and padding included, goes through the cipher in one call, which
        // keeps the RC4 stream in step with the sender. The output belongs to the cipher and is
        // copied back below.
        const unsigned char *plain = SSL_CipherUpdate(c->read_cipher, c->read_buffer, len, &got);
        if (!plain || got != len) {
            SSL_SetLastError("An I/O error has occured.  Please try again later.");
            return ReadFailure(c);
        }
        memcpy(c->read_buffer, plain, len);
        // The check above ensures that this cannot drop below zero and wrap. The decrypted body is
        // laid out as MAC, data, padding.
        unsigned data_len = len - SSL_MAC_SIZE - padding;
        unsigned char *mac = SSL_ComputeMAC(
            c->read_key, (unsigned)c->read_key_len, c->read_buffer + SSL_MAC_SIZE, data_len,
            c->read_buffer + SSL_MAC_SIZE + data_len, padding, c->read_sequence);
        bool good = mac && SameMAC(mac, c->read_buffer);
        SSL_FreeDigest(mac);
        if (!good) {
            SSL_SetLastError("An I/O error has occured.  Please try again later.");
            return ReadFailure(c);
        }
        // Only the data moves to the front. The padding stays behind it, outside the available
        // count.
        memmove(c->read_buffer, c->read_buffer + SSL_MAC_SIZE, data_len);
        c->available = (int)data_len;
    }
    // Clear records count too, so the number is already past zero when the first encrypted record
    // arrives.
    SSL_NextSequence(c->read_sequence);
    c->read_offset = 0;
    SetReadState(c, SSL_READ_READY);
    return SslResult::Ok;
}

// One read step by read state.
SslResult ReadRecordStep(SslConnection *c) {
    switch (ReadState(c)) {
    case SSL_READ_DROPPED:
        // The dropped record must still have come in whole, otherwise the next header would be
        // read from the middle of it. Its content is ignored, and the next header is asked for at
        // once.
        if (c->io_status != (int)BodyLength(c) + 1) {
            SSL_SetLastError("Couldn't read SSL record body");
            return ReadFailure(c);
        }
        [[fallthrough]];
    case SSL_READ_IDLE:
        // Asking for a header.
        c->available = 0;
        c->read_offset = 0;
        SetReadState(c, SSL_READ_HEADER);
        ReadHook(c, c->header, 2);
        return SslResult::Ok;
    case SSL_READ_HEADER: {
        // The header has arrived, or the peer closed at a record boundary.
        if (c->io_status == 0) {
            c->available = 0;
            c->closed = 1;
            SetReadState(c, SSL_READ_READY);
            return SslResult::Ok;
        }
        // A header is accepted only as exactly two bytes, so the hook has to collect them itself
        // and not report one.
        if (c->io_status != 2) {
            SSL_SetLastError("Couldn't read SSL record");
            return ReadFailure(c);
        }
        unsigned len = BodyLength(c);
        if (c->header[0] & 0x80) {
            SetReadState(c, SSL_READ_BODY);
            ReadHook(c, c->read_buffer, (int)len);
        } else if (c->header[0] & 0x40) {
            // An escape record carries nothing for a client: read and dropped.
            SetReadState(c, SSL_READ_DROPPED);
            ReadHook(c, c->read_buffer, (int)len + 1);
        } else {
            SetReadState(c, SSL_READ_BODY);
            ReadHook(c, c->read_buffer, (int)len + 1);
        }
        return SslResult::Ok;
    }
    case SSL_READ_BODY:
        return InternalReadRecord(c);
    case SSL_READ_READY:
        return SslResult::Ok;
    }
    Fail(c);
    return SslResult::Other;
}

// Hands out what is available from the read offset.
int HandOut(SslConnection *c, unsigned char *buffer, int length) {
    int n = c->available < length ? c->available : length;
    if (n > 0) memcpy(buffer, c->read_buffer + c->read_offset, (size_t)n);
    c->read_offset += n;
    c->available -= n;
    return n;
}

// *n the bytes handed out.
SslResult RecvAsync(SslConnection *c, unsigned char *buffer, int length, int *n) {
    *n = 0;
    // Data left from an earlier record goes out before any new read, whose header step would reset
    // the count and lose it. Setting the state to ready makes SSL_Recv report these bytes as done.
    if (ReadState(c) == SSL_READ_IDLE && c->available > 0) {
        SetReadState(c, SSL_READ_READY);
        *n = HandOut(c, buffer, length);
        return SslResult::Ok;
    }
    SslResult result = ReadRecordStep(c);
    if (result != SslResult::Ok) return result;
    if (ReadState(c) == SSL_READ_READY) *n = HandOut(c, buffer, length);
    return SslResult::Ok;
}

// Builds and hands the next record to the write hook.
SslResult WriteRecord(SslConnection *c) {
    // The previous record is confirmed before another is built. Its data bytes join the total only
    // now, while expected covers the whole record with header and MAC.
    if (WriteState(c) == SSL_WRITE_MORE) {
        if (c->io_status < 0) {
            Fail(c);
            return SslResult::Other;
        }
        if ((unsigned)c->io_status != c->expected) {
            SSL_SetLastError("Couldn't write SSL record");
            Fail(c);
            return SslResult::Io;
        }
        c->total += c->last_chunk;
    }
    // Three bytes are left free in front for the longest header. The two-byte form used here
    // starts at offset 1, so header and body lie together and go out in one hook call.
    unsigned char *body = c->write_area + 3;
    unsigned n, body_len, header_len;
    if (c->encrypted) {
        n = c->remaining < (unsigned)SSL_MAX_ENCRYPTED_DATA ? c->remaining
                                                            : (unsigned)SSL_MAX_ENCRYPTED_DATA;
        // RC4 needs no padding; block ciphers are never started here.
        unsigned padding = 0;
        // The MAC covers the data before encryption, and the receiver checks it after decrypting.
        unsigned char *mac = SSL_ComputeMAC(c->write_key, (unsigned)c->write_key_len, c->data, n,
                                            nullptr, padding, c->write_sequence);
        unsigned got1 = 0, got2 = 0;
        const unsigned char *out =
            mac ? SSL_CipherUpdate(c->write_cipher, mac, SSL_MAC_SIZE, &got1) : nullptr;
        // Copied before the data is encrypted, because the second update clears the cipher's
        // output buffer. MAC first and data second is also the order in which the receiver's RC4
        // stream expects them.
        if (out) memcpy(body, out, got1);
        SSL_FreeDigest(mac);
        // With no data the second update is skipped. The result of the first stands, and got2
        // stays 0, equal to n.
        out = out && n ? SSL_CipherUpdate(c->write_cipher, c->data, n, &got2) : out;
        if (!out || got1 != SSL_MAC_SIZE || got2 != n) {
            SSL_SetLastError("Couldn't write SSL record");
            Fail(c);
            return SslResult::Other;
        }
        if (n) memcpy(body + SSL_MAC_SIZE, out, n);
        body_len = SSL_MAC_SIZE + n;
    } else {
        n = c->remaining < (unsigned)SSL_MAX_CLEAR_DATA ? c->remaining
                                                        : (unsigned)SSL_MAX_CLEAR_DATA;
        memcpy(body, c->data, n);
        body_len = n;
    }
    header_len = 2;
    unsigned char *start = body - header_len;
    // The top bit announces the two-byte form, and the other 15 bits hold the length. A body of
    // 300 bytes (0x12c) gives 0x81 and 0x2c.
    start[0] = (unsigned char)(0x80 | body_len >> 8);
    start[1] = (unsigned char)(body_len & 0xff);
    SSL_NextSequence(c->write_sequence);
    c->last_chunk = n;
    c->remaining -= n;
    c->data += n;
    c->expected = header_len + body_len;
    // Decided after remaining has been reduced, so a message that fits one record goes straight to
    // the last state.
    SetWriteState(c, c->remaining ? SSL_WRITE_MORE : SSL_WRITE_LAST);
    WriteHook(c, start, (int)c->expected);
    return SslResult::Ok;
}

// One write step; once the last record has gone out the write state is
// complete and the total says how much went.
SslResult WriteStep(SslConnection *c, const unsigned char *data, unsigned length) {
    switch (WriteState(c)) {
    case SSL_WRITE_IDLE:
        // The pointer is kept, not the bytes. The caller's buffer must stay valid and unchanged
        // until the write is complete, and the arguments of later steps are ignored.
        c->data = data;
        c->remaining = length;
        c->expected = 0;
        c->total = 0;
        return WriteRecord(c);
    case SSL_WRITE_MORE:
        return WriteRecord(c);
    case SSL_WRITE_LAST:
        if (c->io_status < 0) {
            Fail(c);
            return SslResult::Other;
        }
        if ((unsigned)c->io_status != c->expected) {
            SSL_SetLastError("Couldn't write SSL record");
            Fail(c);
            return SslResult::Io;
        }
        c->total += c->last_chunk;
        SetWriteState(c, SSL_WRITE_COMPLETE);
        return SslResult::Ok;
    case SSL_WRITE_COMPLETE:
        return SslResult::Ok;
    }
    Fail(c);
    return SslResult::Other;
}

bool Established(const SslConnection *c) { return (c->flags & SSL_HS_DONE) != 0; }

}  // namespace

// Text beyond 1023 characters is cut. The message stays until the next one replaces it, so it
// means something only after a call has failed.
void SSL_SetLastError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(g_last_error, sizeof g_last_error, format, args);
    va_end(args);
}

const char *SSL_GetLastError(void) { return g_last_error; }

void SSL_SetIOHooks(SSL_IOHook read, SSL_IOHook write) {
    g_read_hook = read;
    g_write_hook = write;
}

// A four-byte counter with the highest byte first; the carry moves left only when a byte wraps to
// zero. 00 00 00 ff becomes 00 00 01 00, and ff ff ff ff starts again at zero.
void SSL_NextSequence(unsigned char counter[4]) {
    for (int i = 3; i >= 0; i--)
        if (++counter[i]) break;
}

// Counts only data already unwrapped into the read buffer, not bytes still waiting in the socket.
int SSL_Pending(SslConnection *c) { return c && c->available > 0 ? 1 : 0; }

// Again means that a step was taken and the caller should call once more. Done with a count of 0
// means that the peer closed the connection.
int SSL_Recv(SslStatus *status, SslConnection *c, unsigned char *buffer, int length) {
    if (!status || !c || !buffer || length <= 0 || Failed(c) || !Established(c)) {
        if (status) *status = SslStatus::Failed;
        return 0;
    }
    int n = 0;
    if (RecvAsync(c, buffer, length, &n) != SslResult::Ok || Failed(c)) {
        *status = SslStatus::Failed;
        return 0;
    }
    if (ReadState(c) == SSL_READ_READY) {
        // Back to idle even when data is left over, because idle with bytes available is what the
        // next call looks for.
        SetReadState(c, SSL_READ_IDLE);
        // A record without data is not the end of the stream: read on.
        *status = n == 0 && !c->closed ? SslStatus::Again : SslStatus::Done;
        return n;
    }
    *status = SslStatus::Again;
    return 0;
}

// Must be repeated with the same data while it answers Again. The count comes only with Done and
// covers all records of the message, data bytes alone.
int SSL_Send(SslStatus *status, SslConnection *c, const unsigned char *data, int length) {
    if (!status || !c || !data || length <= 0 || Failed(c) || !Established(c)) {
        if (status) *status = SslStatus::Failed;
        return 0;
    }
    if (WriteStep(c, data, (unsigned)length) != SslResult::Ok || Failed(c)) {
        *status = SslStatus::Failed;
        return 0;
    }
    if (WriteState(c) == SSL_WRITE_COMPLETE) {
        *status = SslStatus::Done;
        SetWriteState(c, SSL_WRITE_IDLE);
        return (int)c->total;
    }
    *status = SslStatus::Again;
    return 0;
}

// Ok with a length of 0 means no message yet, so the caller steps again. No buffer size is passed,
// so the buffer must have room for the data of a whole record.
SslResult SSL_ReadHandshakeMessage(SslConnection *c, unsigned char *buffer, int *length) {
    *length = 0;
    if (ReadState(c) == SSL_READ_IDLE && c->available > 0) {
        *length = HandOut(c, buffer, c->available);
        return SslResult::Ok;
    }
    SslResult result = ReadRecordStep(c);
    if (result != SslResult::Ok || ReadState(c) != SSL_READ_READY) return result;
    int n = HandOut(c, buffer, c->available);
    SetReadState(c, SSL_READ_IDLE);
    // A closed connection while a message is awaited is a failed read; an
    // empty record is not a message: read on.
    if (n == 0 && c->closed) {
        SSL_SetLastError("Couldn't read SSL record");
        Fail(c);
        return SslResult::Io;
    }
    *length = n;
    return SslResult::Ok;
}

// Unlike SSL_Send this leaves the write state complete, where further calls do nothing. It must be
// set back to idle before the next message can start.
SslResult SSL_SendHandshake(SslConnection *c, const unsigned char *message, unsigned int length) {
    return WriteStep(c, message, length);
}

// Nothing is written on either path; only the result differs between an established connection and
// one that is not.
SslResult SSL_SendError(SslConnection *c, int code) {
    // During the handshake the client sends no ERROR of its own.
    if (!c || Failed(c) || !Established(c)) return SslResult::Other;
    (void)code;
    return SslResult::Ok;
}

// The read key must have been derived first. The old cipher is released before the new one is
// made, so a failure leaves the connection without one and later encrypted reads fail.
SslResult SSL_StartReadCipher(SslConnection *c) {
    if (c->cipher_kind != 2) return SslResult::Cipher;
    SSL_FreeCipher(c->read_cipher);
    c->read_cipher = SSL_NewCipher(c->read_key, (unsigned)c->read_key_len, 0);
    return c->read_cipher ? SslResult::Ok : SslResult::Cipher;
}

// Each direction has its own key and its own position in the RC4 stream, so the write side needs
// an object of its own.
SslResult SSL_StartWriteCipher(SslConnection *c) {
    if (c->cipher_kind != 2) return SslResult::Cipher;
    SSL_FreeCipher(c->write_cipher);
    c->write_cipher = SSL_NewCipher(c->write_key, (unsigned)c->write_key_len, 1);
    return c->write_cipher ? SslResult::Ok : SslResult::Cipher;
}
