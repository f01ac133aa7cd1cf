// Text streams: file, PEM body, base64 and PEM text.
#include "crypto/messages/tk_text_stream.h"

#include <cstring>

namespace {

const char kPEMEnd[] = "-----END PRIVACY-ENHANCED MESSAGE-----";

// ---- File ----

FILE *FileOf(void *user) { return static_cast<FILE *>(user); }

// Takes off every trailing CR and LF, so "one\r\r\n" reads as "one". A line longer than size - 1
// characters comes back in parts over several calls.
int FileReadLine(char *buffer, unsigned int size, void *user) {
    FILE *f = FileOf(user);
    if (!f || size < 2) return TK_E_IO;
    if (!fgets(buffer, (int)size, f)) return feof(f) ? TK_E_END_OF_STREAM : TK_E_IO;
    size_t n = strlen(buffer);
    while (n && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = 0;
    return 0;
}

int FileWriteLine(const char *text, void *user) {
    FILE *f = FileOf(user);
    if (!f) return TK_E_IO;
    if (*text && fputs(text, f) == EOF) return TK_E_IO;
    return fwrite("\r\n", 1, 2, f) == 2 ? 0 : TK_E_IO;
}

int FileRewind(void *user) {
    if (FileOf(user)) rewind(FileOf(user));
    return 0;
}

// Text mode: one line per call, in canonical form.
int FileReadText(unsigned char *buffer, unsigned int *count, unsigned int max, void *user) {
    *count = 0;
    // With max 4, fgets gets a size of 3 and stores at most two characters and a NUL; CR LF then
    // takes the NUL's place and one byte more, so four bytes are just enough. A last line without
    // a line end also gets CR LF.
    if (max < 4) return TK_E_IO;
    char *line = reinterpret_cast<char *>(buffer);
    int status = FileReadLine(line, max - 1, user);
    if (status) return status;
    unsigned n = (unsigned)strlen(line);
    buffer[n] = '\r';
    buffer[n + 1] = '\n';
    *count = n + 2;
    return 0;
}

int FileWriteText(const unsigned char *data, unsigned int len, void *user) {
    FILE *f = FileOf(user);
    if (!f || fwrite(data, 1, len, f) != len) return TK_E_IO;
    if (f == stdout) fflush(f);
    return 0;
}

int FileReadBinary(unsigned char *buffer, unsigned int *count, unsigned int max, void *user) {
    FILE *f = FileOf(user);
    *count = 0;
    if (!f) return TK_E_IO;
    size_t n = fread(buffer, 1, max, f);
    *count = (unsigned)n;
    // The end is reported only by a call that gets no bytes, so a short read at the end of the
    // file still succeeds: 13 bytes read 5 at a time give 5, 5, 3 and then the end.
    if (n == 0 && max) return feof(f) ? TK_E_END_OF_STREAM : TK_E_IO;
    if (n < max && !feof(f)) return TK_E_IO;
    return 0;
}

int FileWriteBinary(const unsigned char *data, unsigned int len, void *user) {
    FILE *f = FileOf(user);
    return f && fwrite(data, 1, len, f) == len ? 0 : TK_E_IO;
}

// ---- PEM body ----

int BodyReadLine(char *buffer, unsigned int size, void *user) {
    TK_PEMBodyStream *s = static_cast<TK_PEMBodyStream *>(user);
    if (s->ended) return TK_E_END_OF_STREAM;
    int status = s->under->ReadLine(buffer, size, s->under->user);
    // The boundary is matched as a prefix, so text after it on the line does not matter. Once
    // ended is set the underlying stream is not read again, which leaves what follows the message
    // for its next reader.
    if (status == TK_E_END_OF_STREAM ||
        (status == 0 && strncmp(buffer, kPEMEnd, sizeof kPEMEnd - 1) == 0)) {
        s->ended = 1;
        return TK_E_END_OF_STREAM;
    }
    return status ? TK_E_IO : 0;
}

// ---- Enhanced streams ----

int Unsupported(int *error) {
    *error = TK_E_NOT_SUPPORTED;
    return TK_E_IO;
}

int Base64ReadLine(char *, unsigned int, void *user) {
    return Unsupported(&static_cast<TK_Base64Stream *>(user)->error);
}
int Base64WriteLine(const char *, void *user) {
    return Unsupported(&static_cast<TK_Base64Stream *>(user)->error);
}

// The work buffer: room for one line of text read at kLineAt, and for the
// bytes it decodes to at kDecodedAt, apart so that decoding never overwrites
// characters not yet read.
enum {
    // A line has room for 1000 characters and a NUL. Those decode to about 750 bytes, so 760 also
    // covers characters the coder still held. Decoded bytes start at 8 + 1001 = 1009, and the
    // buffer takes 1769 bytes in all. Writing uses the same buffer from offset 0.
    kLineAt = 8,
    kLineRoom = 1001,
    kDecodedAt = kLineAt + kLineRoom,
    kBufferSize = kDecodedAt + 760
};

int Fail(TK_Base64Stream *s, int error) {
    s->error = error;
    return TK_E_IO;
}

// Does its work on the first read or write. encode counts only while there is no coder, so a
// stream keeps its direction until a rewind destroys the coder. A coder that fails to set up is
// destroyed so that the next call does not take it for a ready one.
int SetUpCoder(TK_Base64Stream *s, bool encode) {
    if (!s->buffer) {
        s->buffer = static_cast<unsigned char *>(TK_Alloc(kBufferSize));
        if (!s->buffer) return TK_E_MEMORY;
        s->count = s->position = 0;
    }
    if (s->coder) return 0;
    if (TK_CreateAlgorithm(&s->coder)) return TK_E_MEMORY;
    int status = TK_SetAlgorithmInfo(s->coder, TK_AI_Base64, nullptr);
    if (status == 0) status = encode ? TK_EncodeInit(s->coder) : TK_DecodeInit(s->coder);
    if (status) {
        TK_DestroyAlgorithm(&s->coder);
        return TK_MapError(status);
    }
    return 0;
}

// Writes every whole 64-character line held and moves the rest to the front.
int WriteLines(TK_Base64Stream *s) {
    unsigned start = 0;
    while (s->count - start >= 64) {
        char *line = reinterpret_cast<char *>(s->buffer) + start;
        // WriteLine needs a NUL-terminated string, so the character after the 64th gives way to a
        // NUL during the call and is then put back, as it may begin the next line.
        char saved = line[64];
        line[64] = 0;
        int status = s->under->WriteLine(line, s->under->user);
        line[64] = saved;
        if (status) return TK_E_ENHANCED_TEXT_IO;
        start += 64;
    }
    TK_MemMove(s->buffer, s->buffer + start, s->count - start);
    s->count -= start;
    return 0;
}

int Base64WriteBytes(const unsigned char *data, unsigned int len, void *user) {
    TK_Base64Stream *s = static_cast<TK_Base64Stream *>(user);
    int status = SetUpCoder(s, true);
    if (status) return Fail(s, status);
    while (len) {
        // Input goes through in pieces so that the output fits: 500 bytes encode to at most 668
        // characters, and with up to 63 left over from before they stay below the 1001 of
        // kLineRoom.
        unsigned piece = len < 500 ? len : 500;
        unsigned made = 0;
        if ((status = TK_EncodeUpdate(s->coder, s->buffer + s->count, &made, kLineRoom - s->count,
                                      data, piece)))
            return Fail(s, TK_E_DATA);
        s->count += made;
        data += piece;
        len -= piece;
        if ((status = WriteLines(s))) return Fail(s, status);
    }
    return 0;
}

// Loops over three steps: hand out decoded bytes still held, stop if max is reached or the end was
// seen, then read and decode one more line. A successful call fills buffer completely unless the
// text ends, and decoded bytes beyond max wait for the next call.
int Base64ReadBytes(unsigned char *buffer, unsigned int *count, unsigned int max, void *user) {
    TK_Base64Stream *s = static_cast<TK_Base64Stream *>(user);
    *count = 0;
    if (s->ended && (!s->buffer || s->position == s->count)) return TK_E_END_OF_STREAM;
    int status = SetUpCoder(s, false);
    if (status) return Fail(s, status);
    unsigned char *decoded = s->buffer + kDecodedAt;
    for (;;) {
        unsigned have = s->count - s->position;
        if (have && *count < max) {
            unsigned n = have < max - *count ? have : max - *count;
            TK_MemCopy(buffer + *count, decoded + s->position, n);
            s->position += n;
            *count += n;
        }
        if (*count == max) break;
        if (s->ended) return *count ? 0 : TK_E_END_OF_STREAM;
        s->count = s->position = 0;
        char *line = reinterpret_cast<char *>(s->buffer + kLineAt);
        status = s->under->ReadLine(line, kLineRoom, s->under->user);
        unsigned made = 0;
        if (status == TK_E_END_OF_STREAM) {
            s->ended = 1;
            // Malformed base64 is told apart from other coder failures by its status. Bytes that
            // come out here are handed out by one more turn of the loop.
            if ((status = TK_DecodeFinal(s->coder, decoded, &made, 760)))
                return Fail(s, status == TK_AE_ENCODING || status == TK_AE_INPUT_LEN
                                   ? TK_E_MESSAGE_TEXT
                                   : TK_E_DATA);
            s->count = made;
            continue;
        }
        if (status) return Fail(s, TK_E_ENHANCED_TEXT_IO);
        unsigned line_len = (unsigned)strlen(line);
        // Decodes straight into the caller's buffer when the result surely fits, which saves a
        // copy. The bound is generous: a 64-character line decodes to 48 bytes but asks for 67 of
        // room, which also covers characters the coder held back.
        bool direct = max - *count >= line_len + 3;
        status = TK_DecodeUpdate(s->coder, direct ? buffer + *count : decoded, &made,
                                 direct ? max - *count : 760,
                                 reinterpret_cast<unsigned char *>(line), line_len);
        if (status)
            return Fail(s, status == TK_AE_ENCODING || status == TK_AE_INPUT_LEN ? TK_E_MESSAGE_TEXT
                                                                                 : TK_E_DATA);
        if (direct) *count += made;
        else s->count = made;
    }
    return 0;
}

int Base64Rewind(void *user) {
    TK_Base64Stream *s = static_cast<TK_Base64Stream *>(user);
    if (s->under->Rewind(s->under->user)) return Fail(s, TK_E_ENHANCED_TEXT_IO);
    // Without a coder the next read or write sets one up afresh, so the direction may change here.
    // The buffer is kept for reuse.
    TK_DestroyAlgorithm(&s->coder);
    s->count = s->position = 0;
    s->ended = 0;
    s->reserved = 0;
    return 0;
}

// ---- PEM text (MIC-CLEAR) ----

enum { kPEMLine = 1001 };

int TextFail(TK_PEMTextStream *s, int error) {
    s->error = error;
    return TK_E_IO;
}

int PEMTextReadLine(char *, unsigned int, void *user) {
    return Unsupported(&static_cast<TK_PEMTextStream *>(user)->error);
}
int PEMTextWriteLine(const char *, void *user) {
    return Unsupported(&static_cast<TK_PEMTextStream *>(user)->error);
}

int PEMTextWriteBytes(const unsigned char *data, unsigned int len, void *user) {
    TK_PEMTextStream *s = static_cast<TK_PEMTextStream *>(user);
    if (!s->line) {
        s->line = static_cast<char *>(TK_Alloc(kPEMLine));
        if (!s->line) return TextFail(s, TK_E_MEMORY);
        // The dash prefix stands ready before the text, which is stored from index 2, so escaping
        // a line only means starting two characters earlier.
        s->line[0] = '-';
        s->line[1] = ' ';
        s->length = 0;
    }
    for (unsigned i = 0; i < len; i++) {
        if (data[i] != '\n') {
            // Up to 998 characters fit, the CR among them; a longer line fails with TK_E_DATA.
            if (s->length >= kPEMLine - 3) return TextFail(s, TK_E_DATA);
            s->line[2 + s->length++] = (char)data[i];
            continue;
        }
        // Canonical text: every line ends CR LF.
        if (s->length == 0 || s->line[2 + s->length - 1] != '\r') return TextFail(s, TK_E_DATA);
        s->line[2 + s->length - 1] = 0;
        // The NUL has replaced the CR, so an empty line shows a NUL here and goes out without a
        // prefix. Text after the last LF stays in line until a later call completes it.
        const char *out = s->line[2] == '-' ? s->line : s->line + 2;
        if (s->under->WriteLine(out, s->under->user)) return TextFail(s, TK_E_ENHANCED_TEXT_IO);
        s->length = 0;
    }
    return 0;
}

int PEMTextReadBytes(unsigned char *buffer, unsigned int *count, unsigned int max, void *user) {
    TK_PEMTextStream *s = static_cast<TK_PEMTextStream *>(user);
    *count = 0;
    if (s->ended) return TK_E_END_OF_STREAM;
    if (max < 4) return TextFail(s, TK_E_DATA);
    char *line = reinterpret_cast<char *>(buffer);
    int status = s->under->ReadLine(line, max - 1, s->under->user);
    if (status == TK_E_END_OF_STREAM) {
        s->ended = 1;
        return TK_E_END_OF_STREAM;
    }
    if (status) return TextFail(s, TK_E_ENHANCED_TEXT_IO);
    unsigned n = (unsigned)strlen(line);
    if (n >= 3 && line[0] == '-' && line[1] == ' ' && line[2] == '-') {
        // The n - 1 bytes are the shortened text and its NUL: "- -dash line" has 12 characters, 11
        // bytes move, and 10 characters remain. A line with "- " but no second dash is left as it
        // is.
        TK_MemMove(line, line + 2, n - 1);
        n -= 2;
    }
    buffer[n] = '\r';
    buffer[n + 1] = '\n';
    *count = n + 2;
    return 0;
}

int PEMTextRewind(void *user) {
    TK_PEMTextStream *s = static_cast<TK_PEMTextStream *>(user);
    if (s->under->Rewind(s->under->user)) return TextFail(s, TK_E_ENHANCED_TEXT_IO);
    s->ended = 0;
    s->length = 0;
    return 0;
}

// ---- BER source and DER sink over a text stream ----

int TextRead(TK_BERStream *stream, unsigned char *dst, unsigned int *count, unsigned int max) {
    // Gets from the base pointer back to the whole object, which needs base to stay the first
    // member.
    TK_TextStream *text = reinterpret_cast<TK_TextBERStream *>(stream)->text;
    *count = 0;
    while (*count < max) {
        unsigned got = 0;
        int status = text->ReadBytes(dst + *count, &got, max - *count, text->user);
        // The end of the text is no failure here: the caller sees it as a count below max.
        if (status == TK_E_END_OF_STREAM) break;
        if (status || got > max - *count) return TK_E_IO;
        // A read that succeeds with nothing would otherwise be repeated for ever.
        if (got == 0) break;
        *count += got;
    }
    return 0;
}

int TextWrite(TK_DERSink *sink, const unsigned char *data, unsigned int len) {
    TK_TextStream *text = reinterpret_cast<TK_TextDERSink *>(sink)->text;
    return text->WriteBytes(data, len, text->user) ? TK_E_IO : 0;
}

}  // namespace

void TK_InitFileStream(TK_FileStream *stream, int binary) {
    stream->base.ReadLine = FileReadLine;
    stream->base.WriteLine = FileWriteLine;
    stream->base.ReadBytes = binary ? FileReadBinary : FileReadText;
    stream->base.Rewind = FileRewind;
    stream->base.WriteBytes = binary ? FileWriteBinary : FileWriteText;
    stream->base.user = nullptr;
    stream->spare = 0;
}

void TK_InitPEMBodyStream(TK_PEMBodyStream *stream, TK_TextStream *under) {
    TK_MemSet(stream, 0, sizeof *stream);
    // The other function pointers stay null, so a body stream must not be written, rewound or read
    // by bytes.
    stream->base.ReadLine = BodyReadLine;
    stream->base.user = stream;
    stream->under = under;
}

void TK_InitBase64Stream(TK_Base64Stream *stream, TK_TextStream *under) {
    TK_MemSet(stream, 0, sizeof *stream);
    // The stream's own address is stored as user, so the struct must not be copied or moved once
    // it is set up.
    stream->base = {Base64ReadLine, Base64WriteLine,  Base64ReadBytes,
                    Base64Rewind,   Base64WriteBytes, stream};
    stream->under = under;
}

// Flushes what the coder still holds, writes whole lines and then the rest as a short line; if
// nothing was written, no line comes out. Failures are returned directly and not stored in error.
int TK_FinishBase64Stream(TK_Base64Stream *stream) {
    int status = SetUpCoder(stream, true);
    if (status) return status;
    unsigned made = 0;
    if (TK_EncodeFinal(stream->coder, stream->buffer + stream->count, &made,
                       kLineRoom - stream->count))
        return TK_E_DATA;
    stream->count += made;
    if ((status = WriteLines(stream))) return status;
    if (stream->count) {
        stream->buffer[stream->count] = 0;
        if (stream->under->WriteLine(reinterpret_cast<char *>(stream->buffer), stream->under->user))
            return TK_E_ENHANCED_TEXT_IO;
        stream->count = 0;
    }
    return 0;
}

void TK_FreeBase64Stream(TK_Base64Stream *stream) {
    TK_DestroyAlgorithm(&stream->coder);
    if (stream->buffer) {
        // The buffer held message text, so it is wiped before its memory goes back.
        TK_MemSet(stream->buffer, 0, kBufferSize);
        TK_Free(stream->buffer);
        stream->buffer = nullptr;
    }
}

void TK_InitPEMTextStream(TK_PEMTextStream *stream, TK_TextStream *under) {
    TK_MemSet(stream, 0, sizeof *stream);
    stream->base = {PEMTextReadLine, PEMTextWriteLine,  PEMTextReadBytes,
                    PEMTextRewind,   PEMTextWriteBytes, stream};
    stream->under = under;
}

void TK_FreePEMTextStream(TK_PEMTextStream *stream) {
    if (stream->line) {
        TK_MemSet(stream->line, 0, kPEMLine);
        TK_Free(stream->line);
        stream->line = nullptr;
    }
}

void TK_InitTextBERStream(TK_TextBERStream *stream, TK_TextStream *text) {
    stream->base.read = TextRead;
    stream->text = text;
}

void TK_InitTextDERSink(TK_TextDERSink *sink, TK_TextStream *text) {
    sink->base.write = TextWrite;
    sink->text = text;
}
