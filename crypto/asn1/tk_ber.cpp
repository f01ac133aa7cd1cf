// The BER decoder: headers, template walk, decode handlers and UTCTime.
#include "crypto/asn1/tk_ber.h"

// Decodes BER by walking a flat template of entries in step with the input, and builds headers,
// wraps contents and converts UTCTime. DecodeItem handles one element and Descend the entries
// inside a constructed one; they call each other, sharing the target array and nesting depth in
// Decoder. Input is either a memory block or a Source, whose buffer is refilled at element
// boundaries, so pointers into it go stale as decoding proceeds. Each entry names a slot in the
// targets, and inner targets are filled before the handler of the element around them runs. Those
// handlers, the TK_BERGet functions among them, check the contents and mostly store pointers into
// the input rather than copies.
char TK_ASN1AbsentMark;

namespace {

bool IsConstructed(unsigned tag) { return (tag & 0x20) != 0; }
bool HasClass(unsigned tag) { return (tag & 0xc0) != 0; }

// A constructed tag with class bits and no IMPLICIT flag wraps one element.
bool IsExplicit(uint32_t kind) {
    unsigned tag = kind & 0xff;
    return IsConstructed(tag) && HasClass(tag) && !(kind & TK_ASN1_IMPLICIT);
}

// SEQUENCE, SET and implicitly tagged constructed elements span entries up to END.
bool SpansToEnd(uint32_t kind) {
    unsigned tag = kind & 0xff;
    // An OF entry is followed by a single member template that repeats, so it has no END of its
    // own even when its tag is 0x30 or 0x31.
    if (kind & TK_ASN1_OF) return false;
    if (tag == 0x30 || tag == 0x31) return true;
    return IsConstructed(tag) && HasClass(tag) && (kind & TK_ASN1_IMPLICIT);
}

// Counts the array entries one template element occupies, itself and any END included, so that
// adding the result to the entry pointer reaches the next sibling. A SEQUENCE of two primitives
// gives 1 + 1 + 1 + 1 = 4, while a SEQUENCE OF one primitive gives 2.
unsigned EntryCount(const TK_ASN1Entry *e) {
    uint32_t kind = e->kind;
    unsigned tag = kind & 0xff;
    if (tag == TK_ASN1_END) return 1;
    if (kind & TK_ASN1_OF) return 1 + EntryCount(e + 1);
    if (SpansToEnd(kind)) {
        unsigned n = 1;
        const TK_ASN1Entry *p = e + 1;
        while ((p->kind & 0xff) != TK_ASN1_END) {
            unsigned c = EntryCount(p);
            n += c;
            p += c;
        }
        return n + 1;
    }
    // Explicit tags and other constructed universal tags wrap the next entry.
    if (IsConstructed(tag) && tag != TK_ASN1_ANY) return 1 + EntryCount(e + 1);
    return 1;
}

// A null target means the element is parsed but not reported. TK_ASN1Absent is stronger:
// DecodeItem then skips the entry without looking at the input.
bool Wanted(void *target) { return target && target != TK_ASN1Absent; }

// True when any entry inside the element (END entries aside) has a target.
bool AnyInnerTarget(const TK_ASN1Entry *e, void **targets) {
    unsigned n = EntryCount(e);
    for (unsigned i = 1; i < n; i++)
        if ((e[i].kind & 0xff) != TK_ASN1_END && Wanted(targets[e[i].slot])) return true;
    return false;
}

bool AtEndOfContents(const unsigned char *p, unsigned left) {
    return left >= 2 && p[0] == 0 && p[1] == 0;
}

// Finds the full size of an element by walking nested elements until the two zero bytes that close
// it. For 30 80 02 01 05 00 00 the header is 2 bytes and the inner element 3, so the total is 2 +
// 3 + 2 = 7. The depth limit bounds the recursion on nested input.
int IndefiniteLength(unsigned *total, const unsigned char *data, unsigned len, unsigned depth) {
    if (depth > TK_BER_MAX_DEPTH) return TK_AE_ENCODING;
    unsigned t, tag, extra;
    TK_Item contents;
    if (TK_BERParseTagLength(&t, &tag, &extra, &contents, data, len)) return TK_AE_ENCODING;
    // A definite element takes at least 2 bytes, so 0 can stand for the indefinite form. A nonzero
    // size is final and its contents are not walked.
    if (t) {
        *total = t;
        return 0;
    }
    unsigned header = (unsigned)(contents.data - data);
    const unsigned char *p = contents.data;
    unsigned left = contents.len;
    while (!AtEndOfContents(p, left)) {
        // Running out of bytes before the end marker is an error here; the caller cannot tell it
        // from a malformed element.
        if (left == 0) return TK_AE_ENCODING;
        unsigned inner;
        int status = IndefiniteLength(&inner, p, left, depth + 1);
        if (status) return status;
        p += inner;
        left -= inner;
    }
    *total = header + (unsigned)(p - contents.data) + 2;
    return 0;
}

// A buffered reader over the caller's stream. fill() keeps the unread rest
// from the given position, moves it to the front and reads until the buffer
// is full or the stream has ended.
struct Source {
    TK_BERStream *stream;
    unsigned char *buffer;
    unsigned size;
    unsigned have;
    unsigned grow_to;  // the size one growth reaches; == size when it cannot grow
    bool ended;
};

// On return *data is the start of the buffer, and pointers taken earlier no longer match their
// bytes. A null *data, as on the first call, keeps whatever has been read.
int Fill(Source *s, const unsigned char **data, unsigned *len) {
    unsigned keep = *data ? s->have - (unsigned)(*data - s->buffer) : s->have;
    // The unread rest can overlap its new place at the front, hence a move rather than a copy.
    if (*data && keep) TK_MemMove(s->buffer, *data, keep);
    s->have = keep;
    while (!s->ended && s->have < s->size) {
        unsigned count = 0, want = s->size - s->have;
        int status = s->stream->read(s->stream, s->buffer + s->have, &count, want);
        if (status) return status;
        // A count above the request would mean that the stream wrote past the space offered, so it
        // ends the decode.
        if (count > want) return TK_AE_FAILURE;
        s->have += count;
        // A short read is taken as the end of the stream, so read() must deliver the full amount
        // requested while more data is still to come.
        if (count < want) s->ended = true;
    }
    *data = s->buffer;
    *len = s->have;
    return 0;
}

// The 2048-byte buffer grows once to 32000 bytes when an element does not fit.
int Grow(Source *s, const unsigned char **data, unsigned *len) {
    unsigned char *bigger = static_cast<unsigned char *>(TK_Alloc(s->grow_to));
    if (!bigger) return TK_AE_MEMORY;
    TK_MemCopy(bigger, s->buffer, s->have);
    // The old buffer may hold sensitive contents, so it is cleared before it is released.
    TK_MemSet(s->buffer, 0, s->size);
    TK_Free(s->buffer);
    s->buffer = bigger;
    s->size = s->grow_to;
    *data = s->buffer;
    return Fill(s, data, len);
}

struct Decoder {
    void **targets;
    // Raised around each recursive step and lowered after it, on failure too; it also seeds
    // IndefiniteLength, so both recursions count against the same limit.
    unsigned depth;
};

// Decodes one element at *data (len bytes there). On success *data and *len
// are moved past the element; with a source they refer to its buffer, which
// may have been refilled on the way.
int DecodeItem(Decoder *d, unsigned *consumed, const TK_ASN1Entry *e, const unsigned char **data,
               unsigned *len, bool any_tag, Source *src);

// Walks the contents of a constructed element against its inner entries; p
// and left move along the contents.
int Descend(Decoder *d, const TK_ASN1Entry *e, const unsigned char **pp, unsigned *pleft,
            bool indefinite, unsigned *used, Source *src) {
    uint32_t kind = e->kind;
    const unsigned char *p = *pp;
    unsigned left = *pleft;
    unsigned total = 0;
    // Without a source this does nothing. With one it resets p and left to the front of the
    // refilled buffer, so it has to run before finished() looks at the next bytes.
    auto refill = [&]() -> int { return src ? Fill(src, &p, &left) : 0; };
    auto finished = [&]() { return indefinite ? AtEndOfContents(p, left) : left == 0; };
    auto member = [&](const TK_ASN1Entry *entry, unsigned *c) -> int {
        int status = DecodeItem(d, c, entry, &p, &left, false, src);
        // Bytes used are summed because p cannot be subtracted from its starting value once a
        // refill has moved the buffer.
        total += *c;
        return status;
    };
    int status;
    if ((status = refill())) return status;
    bool repeat = (kind & TK_ASN1_OF) || (!IsExplicit(kind) && !SpansToEnd(kind));
    if (IsExplicit(kind)) {
        unsigned c;
        if ((status = member(e + 1, &c))) return status;
        // Zero bytes consumed means that the wrapped entry did not match or was marked absent,
        // which is accepted only if it is optional.
        if (c == 0 && !(e[1].kind & TK_ASN1_OPTIONAL)) return TK_AE_ENCODING;
    } else if (repeat) {
        // SEQUENCE OF, SET OF, and the segments of a constructed string.
        while (!finished()) {
            if (left == 0) return TK_AE_ENCODING;
            unsigned c;
            if ((status = member(e + 1, &c))) return status;
            // Without this check an optional member that does not match would leave p in place and
            // the loop would never end.
            if (c == 0) return TK_AE_ENCODING;  // a member that matches nothing
            if ((status = refill())) return status;
        }
    } else {
        const TK_ASN1Entry *inner = e + 1;
        // Entries are tried in template order, for a SET as well. An optional entry that does not
        // match consumes nothing, so the template moves on while the input stays where it is.
        while ((inner->kind & 0xff) != TK_ASN1_END && !finished()) {
            if (left == 0) return TK_AE_ENCODING;
            unsigned c;
            if ((status = member(inner, &c))) return status;
            inner += EntryCount(inner);
            if ((status = refill())) return status;
        }
        // Entries the contents did not reach must be optional.
        for (; (inner->kind & 0xff) != TK_ASN1_END; inner += EntryCount(inner))
            if (!(inner->kind & TK_ASN1_OPTIONAL) && d->targets[inner->slot] != TK_ASN1Absent)
                return TK_AE_ENCODING;
    }
    // Bytes left over after the last entry, or a missing end marker, are rejected below; the
    // refill ensures that the marker is in the buffer if the stream has it.
    if ((status = refill())) return status;
    if (indefinite) {
        if (!AtEndOfContents(p, left)) return TK_AE_ENCODING;
        p += 2;
        left -= 2;
    } else if (left != 0) {
        return TK_AE_ENCODING;
    }
    *pp = p;
    *pleft = left;
    *used = total;
    return 0;
}

// An element larger than the buffer, handed to its handler piece by piece.
int DeliverPieces(const TK_ASN1Entry *e, void *target, unsigned tag, unsigned header, unsigned clen,
                  const unsigned char **data, unsigned *len, Source *src) {
    if (!src) return TK_AE_ENCODING;
    // Pieces need an entry that accepts any tag and has a handler, since a plain TK_Item could not
    // describe contents that are never in memory together.
    if ((e->kind & ~(uint32_t)TK_ASN1_OPTIONAL) != (TK_ASN1_PIECES | TK_ASN1_ANY) ||
        !Wanted(target) || !e->decode)
        return TK_AE_FAILURE;
    const unsigned char *start = *data;
    unsigned remaining = clen;
    const unsigned char *p = start + header;
    unsigned avail = *len - header;
    for (;;) {
        // With a full 2048-byte buffer, a 4-byte header and 5000 bytes of contents, the pieces are
        // 2044, 2048 and 908 bytes.
        unsigned piece = remaining < avail ? remaining : avail;
        remaining -= piece;
        // The tag carries TK_ASN1_PIECES while more contents follow and loses it on the last
        // piece, which is how a handler knows that the element is complete.
        TK_BERElement element = {tag | (remaining ? (unsigned)TK_ASN1_PIECES : 0u),
                                 start + 1,
                                 p,
                                 piece,
                                 start,
                                 header + clen};
        int status = e->decode(&element, target);
        if (status) return status;
        p += piece;
        if (remaining == 0) break;
        if ((status = Fill(src, &p, &avail))) return status;
        if (avail == 0) return TK_AE_ENCODING;  // the stream ended inside the element
    }
    *data = p;
    *len = src->have - (unsigned)(p - src->buffer);
    return 0;
}

// Works in stages: fill the buffer, parse the header, choose between streaming, pieces and
// whole-in-buffer decoding, match the tag, descend, then report to the target. With any_tag set,
// the caller has already accepted the tag. Success with *consumed at 0 means that the entry was
// skipped and the input still stands at the same element.
int DecodeItem(Decoder *d, unsigned *consumed, const TK_ASN1Entry *e, const unsigned char **pdata,
               unsigned *plen, bool any_tag, Source *src) {
    *consumed = 0;
    uint32_t kind = e->kind;
    uint32_t f = kind & ~(uint32_t)TK_ASN1_OPTIONAL;
    unsigned want = f & 0xff;
    void *target = d->targets[e->slot];
    if (target == TK_ASN1Absent) return 0;
    if (want == TK_ASN1_END) return TK_AE_FAILURE;
    int status;
    if (src && (status = Fill(src, pdata, plen))) return status;
    const unsigned char *data = *pdata;
    unsigned len = *plen;

    unsigned total, tag, extra;
    TK_Item contents;
    // No input left counts as a missing element, so an optional entry passes.
    if (len == 0) return (kind & TK_ASN1_OPTIONAL) ? 0 : TK_AE_ENCODING;
    int parse = TK_BERParseTagLength(&total, &tag, &extra, &contents, data, len);
    // For an entry of 0x24 this applies when the data starts with 0x04 and the element is larger
    // than the buffer. The following PIECES entry then takes it directly, which avoids growing the
    // buffer.
    if (parse == TK_IE_INPUT_LEN && src && !any_tag && IsConstructed(want) &&
        data[0] == (want & ~0x20u) && (e[1].kind & TK_ASN1_PIECES)) {
        // A large primitive string where the template has its constructed form.
        if (d->depth >= TK_BER_MAX_DEPTH) return TK_AE_ENCODING;
        d->depth++;
        status = DecodeItem(d, consumed, e + 1, pdata, plen, true, src);
        d->depth--;
        return status;
    }
    // A PIECES entry is left out because it can work through the small buffer. Growth is also
    // pointless once the stream has ended, as no more bytes can arrive.
    if (parse == TK_IE_INPUT_LEN && src && !(f & TK_ASN1_PIECES) && src->size < src->grow_to &&
        !src->ended) {
        if ((status = Grow(src, pdata, plen))) return status;
        data = *pdata;
        len = *plen;
        parse = TK_BERParseTagLength(&total, &tag, &extra, &contents, data, len);
    }
    // The parser reports nothing about length when contents are cut off, so the length bytes are
    // read again here. Multi-byte tags are refused, and lengths stop at the two-byte form, as in
    // TK_BERParseTagLength.
    if (parse == TK_IE_INPUT_LEN && (f & TK_ASN1_PIECES) && src &&
        (any_tag || want == TK_ASN1_ANY)) {
        // Only the header is known to be here.
        unsigned header = (data[0] & 0x1f) == 0x1f ? 0 : 1;
        if (header == 0 || len < 2) return TK_AE_ENCODING;
        unsigned lb = data[1];
        unsigned clen;
        if (lb < 0x80) clen = lb, header = 2;
        else if (lb == 0x81 && len >= 3) clen = data[2], header = 3;
        else if (lb == 0x82 && len >= 4) clen = (unsigned)data[2] << 8 | data[3], header = 4;
        else return TK_AE_ENCODING;
        status = DeliverPieces(e, target, data[0], header, clen, pdata, plen, src);
        if (status == 0) *consumed = header + clen;
        return status;
    }
    if (parse) return TK_AE_ENCODING;
    if ((f & TK_ASN1_PIECES) && want != TK_ASN1_ANY) return TK_AE_FAILURE;
    bool indefinite = total == 0;
    // Only streamed and piecewise elements keep reading through the source;
    // everything else is decoded from the buffer, where it must fit whole.
    if (src && (!indefinite || !(f & (TK_ASN1_STREAMED | TK_ASN1_PIECES)))) {
        // An element decoded from the buffer needs its end marker there too, so a failed walk
        // triggers the one growth. The header is then parsed again because data, contents and
        // total refer to the old buffer.
        if (indefinite && IndefiniteLength(&total, data, len, d->depth) &&
            src->size < src->grow_to && !src->ended) {
            if ((status = Grow(src, pdata, plen))) return status;
            data = *pdata;
            len = *plen;
            TK_BERParseTagLength(&total, &tag, &extra, &contents, data, len);
        }
        // With the source dropped, nested calls cannot refill, so spans into the buffer stay valid
        // while this element is decoded.
        src = nullptr;
    }

    if (!any_tag && want != TK_ASN1_ANY && tag != want) {
        // A constructed string entry also takes the primitive form, and an
        // explicit tag an implicitly tagged primitive: the next entry reads it.
        if (IsConstructed(want) && !IsConstructed(e[1].kind & 0xff) &&
            (e[1].kind & 0xff) != TK_ASN1_END && tag == (want & ~0x20u)) {
            if (d->depth >= TK_BER_MAX_DEPTH) return TK_AE_ENCODING;
            d->depth++;
            status = DecodeItem(d, consumed, e + 1, pdata, plen, true, src);
            d->depth--;
            return status;
        }
        if (kind & TK_ASN1_OPTIONAL) return 0;
        return TK_AE_ENCODING;
    }

    unsigned header = (unsigned)(contents.data - data);
    // A buffered element without wanted inner targets is not walked against the template, so its
    // inner structure goes unchecked. A streamed one must be walked, since that is the only way
    // past it.
    if (IsConstructed(tag) && want != TK_ASN1_ANY && IsConstructed(want) && !any_tag &&
        (src || AnyInnerTarget(e, d->targets))) {
        if (d->depth >= TK_BER_MAX_DEPTH) return TK_AE_ENCODING;
        d->depth++;
        unsigned used = 0;
        const unsigned char *p = contents.data;
        unsigned left = indefinite ? len - header : contents.len;
        status = Descend(d, e, &p, &left, indefinite, &used, src);
        d->depth--;
        if (status) return status;
        // Returning here bypasses the handler, so the entry's own target is left unset and only
        // the inner entries report.
        if (src) {
            // Streamed: the element has passed through the buffer and is gone.
            *consumed = header + used + 2;
            *pdata = p;
            *plen = left;
            return 0;
        }
        if (indefinite) total = header + used + 2;
    } else if (indefinite) {
        if (IndefiniteLength(&total, data, len, d->depth)) return TK_AE_ENCODING;
    }
    // Until now contents.len ran to the end of the input; this trims it to exclude the header and
    // the 2-byte end marker.
    if (indefinite) contents.len = total - header - 2;

    if (Wanted(target)) {
        if (e->decode) {
            TK_BERElement element = {tag, data + 1, contents.data, contents.len, data, total};
            if ((status = e->decode(&element, target))) return status;
        } else {
            // Without a handler the target is a TK_Item that receives the whole element, header
            // included. It points into the input, so it lasts only as long as that memory.
            TK_Item *span = static_cast<TK_Item *>(target);
            span->data = const_cast<unsigned char *>(data);
            span->len = total;
        }
    }
    *consumed = total;
    *pdata = data + total;
    *plen = len - total;
    return 0;
}

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Dividing by 4 is enough for the years used here, 1969 to 2070, because the only century year
// among them, 2000, is a leap year.
int MonthLength(int year, int month) {  // month 1-12, full year
    return month == 2 && year % 4 == 0 ? 29 : kMonthDays[month - 1];
}

// Needs two readable bytes. On failure *value keeps its old content, which TK_UTCTimeToSeconds
// relies on for missing seconds.
bool TwoDigits(const unsigned char *p, int *value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    *value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

}  // namespace

// Reads one header and points contents into data. TK_IE_INPUT_LEN means that the bytes ran out,
// which DecodeItem answers by reading more, while TK_IE_ENCODING means that more bytes would not
// help. *tag is only the first tag byte and *extra counts the ones after it. For 30 82 01 2c the
// contents are 300 bytes and *total is 304.
int TK_BERParseTagLength(unsigned int *total, unsigned int *tag, unsigned int *extra,
                         TK_Item *contents, const unsigned char *data, unsigned int len) {
    if (len == 0) return TK_IE_INPUT_LEN;
    unsigned pos = 1;
    *tag = data[0];
    *extra = 0;
    if ((data[0] & 0x1f) == 0x1f) {
        do {
            if (pos >= len) return TK_IE_INPUT_LEN;
            (*extra)++;
        } while (data[pos++] & 0x80);
    }
    if (pos >= len) return TK_IE_INPUT_LEN;
    unsigned first = data[pos++];
    unsigned clen;
    if (first < 0x80) {
        clen = first;
    } else if (first == 0x80) {
        // Only a constructed element can have an indefinite length, as its end is found by walking
        // inner elements.
        if (!(data[0] & 0x20)) return TK_IE_ENCODING;
        *total = 0;
        contents->data = const_cast<unsigned char *>(data + pos);
        contents->len = len - pos;
        return 0;
    } else if (first == 0x81) {
        if (pos + 1 > len) return TK_IE_INPUT_LEN;
        clen = data[pos++];
    } else if (first == 0x82) {
        if (pos + 2 > len) return TK_IE_INPUT_LEN;
        clen = (unsigned)data[pos] << 8 | data[pos + 1];
        pos += 2;
    } else {
        return TK_IE_ENCODING;
    }
    // Comparing with len - pos, which cannot go below zero here, avoids the overflow that pos +
    // clen could risk.
    if (clen > len - pos) return TK_IE_INPUT_LEN;
    *total = pos + clen;
    contents->data = const_cast<unsigned char *>(data + pos);
    contents->len = clen;
    return 0;
}

// *len is set even when the buffer is null or too small, so a first call with a null buffer gives
// the size to allocate. Null contents write the header alone, still announcing clen bytes.
int TK_BERBuildTagLength(unsigned char *buffer, unsigned int *len, unsigned int room,
                         unsigned int tag, unsigned int tag_number, const unsigned char *contents,
                         unsigned int clen) {
    unsigned char header[12];
    unsigned n = 0;
    header[n++] = (unsigned char)tag;
    if ((tag & 0x1f) == 0x1f) {
        unsigned char digits[5];
        unsigned count = 0;
        // Groups of 7 bits come out lowest first and are written in reverse, with 0x80 on all but
        // the last: 300 becomes 82 2c. Five groups cover 32 bits.
        do {
            digits[count++] = tag_number & 0x7f;
            tag_number >>= 7;
        } while (tag_number);
        while (count) {
            count--;
            header[n++] = (unsigned char)(digits[count] | (count ? 0x80 : 0));
        }
    }
    if (clen < 128) {
        header[n++] = (unsigned char)clen;
    } else if (clen < 256) {
        header[n++] = 0x81;
        header[n++] = (unsigned char)clen;
    } else {
        // A length of 300 is written as 82 01 2c; 200 takes the branch above and becomes 81 c8.
        header[n++] = 0x82;
        header[n++] = (unsigned char)(clen >> 8);
        header[n++] = (unsigned char)clen;
    }
    unsigned need = n + (contents ? clen : 0);
    *len = need;
    if (!buffer) return 0;
    if (room < need) return TK_IE_OUTPUT_LEN;
    TK_MemCopy(buffer, header, n);
    if (contents) TK_MemMove(buffer + n, contents, clen);
    return 0;
}

int TK_BERIndefiniteLength(unsigned int *total, const unsigned char *data, unsigned int len) {
    return IndefiniteLength(total, data, len, 0);
}

int TK_ASN1EntryCount(unsigned int *count, const TK_ASN1Entry *entry) {
    *count = EntryCount(entry);
    return 0;
}

// Bytes after the element are no error; the caller compares *consumed with len if it needs to rule
// them out.
int TK_BERDecode(unsigned int *consumed, const TK_ASN1Entry *templ, void **targets,
                 const unsigned char *data, unsigned int len) {
    Decoder d = {targets, 0};
    unsigned c = 0;
    int status = DecodeItem(&d, &c, templ, &data, &len, false, nullptr);
    if (consumed) *consumed = c;
    return status;
}

namespace {

// The buffer is cleared and freed before returning, so handlers must copy what has to outlive the
// call. Fill reads ahead, so the stream may end up beyond the element, and those extra bytes are
// dropped.
int DecodeFromStream(const TK_ASN1Entry *templ, void **targets, TK_BERStream *stream, unsigned size,
                     unsigned grow_to) {
    Source src = {stream, static_cast<unsigned char *>(TK_Alloc(size)), size, 0, grow_to, false};
    if (!src.buffer) return TK_AE_MEMORY;
    Decoder d = {targets, 0};
    const unsigned char *data = nullptr;
    unsigned len = 0, consumed = 0;
    int status = DecodeItem(&d, &consumed, templ, &data, &len, false, &src);
    TK_MemSet(src.buffer, 0, src.size);
    TK_Free(src.buffer);
    return status;
}

}  // namespace

int TK_BERDecodeStream(const TK_ASN1Entry *templ, void **targets, TK_BERStream *stream) {
    return DecodeFromStream(templ, targets, stream, 2048, 32000);
}

int TK_BERDecodeLargeStream(const TK_ASN1Entry *templ, void **targets, TK_BERStream *stream) {
    // Both sizes are equal, so this buffer never grows.
    return DecodeFromStream(templ, targets, stream, 32767, 32767);
}

// Accepts span only if it is exactly one definite-length element with this tag, with nothing after
// it. *contents may have been written even when the check fails.
int TK_BERCheckTag(TK_Item *contents, unsigned int tag, const TK_Item *span) {
    unsigned total, t, extra;
    if (!span || !span->data) return TK_AE_ENCODING;
    if (TK_BERParseTagLength(&total, &t, &extra, contents, span->data, span->len))
        return TK_AE_ENCODING;
    if (total == 0 || total != span->len || t != tag) return TK_AE_ENCODING;
    return 0;
}

// The first build call only measures and the second writes. On success the caller owns the block
// in out->data.
int TK_BERWrap(TK_Item *out, const unsigned char *contents, unsigned int len, unsigned int tag) {
    unsigned total;
    TK_BERBuildTagLength(nullptr, &total, 0, tag, 0, contents, len);
    unsigned char *block = static_cast<unsigned char *>(TK_Alloc(total));
    if (!block) return TK_AE_MEMORY;
    TK_BERBuildTagLength(block, &total, total, tag, 0, contents, len);
    out->data = block;
    out->len = total;
    return 0;
}

// Returns 0 whether or not the slot occurs, so callers must test *found for null. The first entry
// using the slot wins.
int TK_FindTemplateEntry(const TK_ASN1Entry **found, const TK_ASN1Entry *templ, unsigned int slot) {
    unsigned n = EntryCount(templ);
    *found = nullptr;
    for (unsigned i = 0; i < n; i++) {
        if ((templ[i].kind & 0xff) != TK_ASN1_END && templ[i].slot == slot) {
            *found = &templ[i];
            return 0;
        }
    }
    return 0;
}

// Letters, digits and the punctuation below are accepted; an empty string counts as printable.
int TK_IsPrintableString(const unsigned char *bytes, unsigned int len) {
    for (unsigned i = 0; i < len; i++) {
        unsigned char c = bytes[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) {
            switch (c) {
            case ' ':
            case '\'':
            case '(':
            case ')':
            case '+':
            case ',':
            case '-':
            case '.':
            case '/':
            case ':':
            case '=':
            case '?':
                ok = true;
                break;
            default:
                break;
            }
        }
        if (!ok) return 0;
    }
    return 1;
}

int TK_BERGetContents(const TK_BERElement *element, void *target) {
    TK_Item *item = static_cast<TK_Item *>(target);
    item->data = const_cast<unsigned char *>(element->contents);
    item->len = element->contents_len;
    return 0;
}

int TK_BERGetUnsigned(const TK_BERElement *element, void *target) {
    const unsigned char *p = element->contents;
    unsigned n = element->contents_len;
    // A set top bit means a negative INTEGER, which is why 128 has to arrive as 00 80; stripping
    // the zero then leaves the single byte 80. The value zero ends up with length 0.
    if (n == 0 || (p[0] & 0x80)) return TK_AE_ENCODING;
    while (n && *p == 0) {
        p++;
        n--;
    }
    TK_Item *item = static_cast<TK_Item *>(target);
    item->data = const_cast<unsigned char *>(p);
    item->len = n;
    return 0;
}

namespace {

int GetUnsignedValue(const TK_BERElement *element, unsigned bytes, uint32_t *value) {
    TK_Item magnitude;
    int status = TK_BERGetUnsigned(element, &magnitude);
    if (status) return status;
    // The limit applies after leading zeros are gone. 01 00 01 is 65537 as a long but too wide for
    // a short. With at most 4 bytes the shifts below lose nothing.
    if (magnitude.len > bytes) return TK_AE_ENCODING;
    uint32_t v = 0;
    for (unsigned i = 0; i < magnitude.len; i++) v = v << 8 | magnitude.data[i];
    *value = v;
    return 0;
}

}  // namespace

int TK_BERGetShort(const TK_BERElement *element, void *target) {
    uint32_t v;
    int status = GetUnsignedValue(element, 2, &v);
    if (status == 0) *static_cast<uint16_t *>(target) = (uint16_t)v;
    return status;
}

// Here the target is an input: it holds the expected value, and any other number fails the decode.
int TK_BERCheckShort(const TK_BERElement *element, void *target) {
    uint32_t v;
    int status = GetUnsignedValue(element, 2, &v);
    if (status) return status;
    return v == *static_cast<uint16_t *>(target) ? 0 : TK_AE_ENCODING;
}

int TK_BERGetLong(const TK_BERElement *element, void *target) {
    uint32_t v;
    int status = GetUnsignedValue(element, 4, &v);
    if (status == 0) *static_cast<uint32_t *>(target) = v;
    return status;
}

int TK_BERGetBitString(const TK_BERElement *element, void *target) {
    if (element->contents_len == 0) return TK_AE_ENCODING;
    // The first content byte tells how many low bits of the last byte are unused. Contents 03 a8
    // give one data byte with 3 unused bits, so 5 bits count.
    unsigned unused = element->contents[0];
    if (unused > 7 || (unused && element->contents_len < 2)) return TK_AE_ENCODING;
    TK_BitString *bits = static_cast<TK_BitString *>(target);
    bits->data = const_cast<unsigned char *>(element->contents + 1);
    bits->len = element->contents_len - 1;
    bits->unused_bits = unused;
    return 0;
}

int TK_BERGetUTCTime(const TK_BERElement *element, void *target) {
    return TK_UTCTimeToSeconds(static_cast<TK_Time *>(target), element->contents,
                               element->contents_len);
}

int TK_UTCTimeToSeconds(TK_Time *seconds, const unsigned char *text, unsigned int len) {
    int yy, mo, dd, hh, mi, ss = 0;
    // The shortest form is ten digits and a Z; seconds are optional.
    if (len < 11) return TK_AE_ENCODING;
    if (!TwoDigits(text, &yy) || !TwoDigits(text + 2, &mo) || !TwoDigits(text + 4, &dd) ||
        !TwoDigits(text + 6, &hh) || !TwoDigits(text + 8, &mi))
        return TK_AE_ENCODING;
    unsigned pos = 10;
    if (pos + 2 <= len && TwoDigits(text + pos, &ss)) pos += 2;
    if (pos >= len) return TK_AE_ENCODING;
    int offset = 0;  // minutes to add to reach UTC
    unsigned char zone = text[pos++];
    if (zone == '+' || zone == '-') {
        int oh, om;
        if (pos + 4 > len || !TwoDigits(text + pos, &oh) || !TwoDigits(text + pos + 2, &om))
            return TK_AE_ENCODING;
        if (oh > 23 || om > 59) return TK_AE_ENCODING;
        pos += 4;
        // A zone ahead of UTC is subtracted, so +0100 gives -60.
        offset = (oh * 60 + om) * (zone == '+' ? -1 : 1);
    } else if (zone != 'Z') {
        return TK_AE_ENCODING;
    }
    if (pos != len) return TK_AE_ENCODING;
    int year = yy < 70 ? 2000 + yy : 1900 + yy;
    if (mo < 1 || mo > 12 || dd < 1 || dd > MonthLength(year, mo) || hh > 23 || mi > 59 || ss > 59)
        return TK_AE_ENCODING;

    // Remove the offset, carrying into hours, days, months and years.
    int minute = mi + offset;
    int hour = hh;
    while (minute < 0) {
        minute += 60;
        hour--;
    }
    while (minute >= 60) {
        minute -= 60;
        hour++;
    }
    int day = dd, month = mo;
    while (hour < 0) {
        hour += 24;
        day--;
    }
    while (hour >= 24) {
        hour -= 24;
        day++;
    }
    // The offset is under 24 hours, so the date moves by at most one day and a single carry into
    // the month is enough.
    if (day < 1) {
        if (--month < 1) {
            month = 12;
            year--;
        }
        day = MonthLength(year, month);
    } else if (day > MonthLength(year, month)) {
        day = 1;
        if (++month > 12) {
            month = 1;
            year++;
        }
    }
    // Two digits reach 2069 at most, so only an offset can push the time into 2070.
    if (year > 2069) return TK_AE_ENCODING;
    // Instants the offset moves before 1970 are not representable: 1970 itself.
    if (year < 1970) {
        *seconds = 0;
        return 0;
    }
    uint32_t days = 0;
    for (int y = 1970; y < year; y++) days += y % 4 == 0 ? 366 : 365;
    for (int m = 1; m < month; m++) days += MonthLength(year, m);
    days += day - 1;
    *seconds = ((days * 24 + hour) * 60 + minute) * 60 + ss;
    return 0;
}
