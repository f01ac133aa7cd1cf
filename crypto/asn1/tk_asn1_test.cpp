/*
 * Checks a BER decoder and a DER encoder against exact bytes, values and status codes. Both are
 * driven by tables of TK_ASN1Entry whose last field picks a slot in a parallel array of void
 * pointers: values to encode, or targets to fill. The openssl command line and Python act as
 * outside judges, so both have to be runnable. Streaming runs over in-memory sources and sinks
 * that the library reaches through a callback struct embedded as their first member.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/asn1/tk_ber.h"
#include "crypto/asn1/tk_der.h"
#include "crypto/testing/peer.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Unhex;

namespace {

// Closes the entry list of a SEQUENCE or SET. A wrapper around a single entry, such as the [0] in
// kRecord or the SET OF in the recoding test, takes the entry after it and has no end marker.
const TK_ASN1Entry E_END = {TK_ASN1_END, nullptr, nullptr, 0};

// Certificate-like: SEQUENCE { [0] EXPLICIT INTEGER OPTIONAL, INTEGER, SET OF OCTET STRING, BIT STRING, UTCTime }
const TK_ASN1Entry kRecord[] = {
    {0x30, nullptr, nullptr, 0},
    {0x1a0, nullptr, nullptr, 1},
    {0x02, TK_BERGetShort, TK_DERPutShort, 2},
    {0x02, TK_BERGetUnsigned, TK_DERPutUnsigned, 3},
    {0x31, nullptr, nullptr, 4},
    {0x04, TK_BERGetContents, TK_DERPutContents, 5},
    {0x04, TK_BERGetContents, TK_DERPutContents, 6},
    E_END,
    {0x03, TK_BERGetBitString, TK_DERPutBitString, 7},
    {0x17, TK_BERGetUTCTime, TK_DERPutUTCTime, 8},
    E_END,
};

// Receives a decoded kRecord. Slots 0, 1 and 4 belong to the SEQUENCE, [0] and SET and stay null.
// The other slots point into this same object, so a copied Record would still decode into the
// original's members.
struct Record {
    uint16_t version = 0;
    TK_Item serial = {};
    TK_Item a = {}, b = {};
    TK_BitString bits = {};
    TK_Time when = 0;
    void *targets[9] = {};
    Record() {
        targets[2] = &version;
        targets[3] = &serial;
        targets[5] = &a;
        targets[6] = &b;
        targets[7] = &bits;
        targets[8] = &when;
    }
};

// Copies the encoder's output and frees the original, so callers have nothing to release. The
// status is handed back rather than asserted here because the size-limit test expects an error.
Bytes Encode(const TK_ASN1Entry *templ, void **values, int *status) {
    TK_Item out = {};
    *status = TK_DEREncode(&out, templ, values);
    Bytes b(out.data, out.data + out.len);
    TK_Free(out.data);
    return b;
}

// Returns openssl's listing, or FAILED on a nonzero exit status; starting at -1 makes an unset
// status count as failure too. The temporary file object has to outlive the command, which opens
// it by path.
std::string Asn1Parse(const Bytes &der) {
    tk_test::TempFile f;
    f.Write(der);
    int status = -1;
    std::string out = tk_test::RunText("openssl asn1parse -inform DER -in " + f.path, "", &status);
    return status == 0 ? out : "FAILED";
}

TEST(DER, OpenSSLReadsWhatTheEncoderWrites) {
    // The encoder has to drop 00 00 and then put one 00 back, because a leading 80 would read as
    // negative: the element becomes 02 03 00 80 01.
    unsigned char serial[] = {0x00, 0x00, 0x80, 0x01};
    unsigned char x[] = {0x02}, y[] = {0x01};
    unsigned char bit_data[] = {0xab, 0xff};
    uint16_t version = 2;
    TK_Item s = {serial, 4}, a = {x, 1}, b = {y, 1};
    TK_BitString bits = {bit_data, 2, 3};
    TK_Time when = 946684799;  // 1999-12-31 23:59:59
    // Indexed by the last field of the kRecord entries. The null in slot 1 does not drop the
    // optional [0]; its INTEGER is still written.
    void *values[9] = {nullptr, nullptr, &version, &s, nullptr, &a, &b, &bits, &when};
    int status;
    Bytes der = Encode(kRecord, values, &status);
    ASSERT_EQ(0, status);
    // Version wrapped in [0]; INTEGER 80 01 gets its sign byte; SET sorted; unused bits cleared.
    EXPECT_EQ(
        "3026a003020102020300800131060401010401020303"
        "03abf8"
        "170d3939313233313233353935395a",
        Hex(der));
    std::string parsed = Asn1Parse(der);
    EXPECT_NE(std::string::npos, parsed.find("INTEGER           :8001")) << parsed;
    EXPECT_NE(std::string::npos, parsed.find("UTCTIME           :991231235959Z")) << parsed;

    Record r;
    unsigned used = 0;
    ASSERT_EQ(0, TK_BERDecode(&used, kRecord, r.targets, der.data(), (unsigned)der.size()));
    EXPECT_EQ(der.size(), used);
    EXPECT_EQ(2, r.version);
    // The decoder strips the sign byte again, so neither it nor the two zeros of the original
    // serial come back.
    EXPECT_EQ("8001", Hex(r.serial.data, r.serial.len));
    EXPECT_EQ(3u, r.bits.unused_bits);
    EXPECT_EQ(946684799u, r.when);
}

TEST(DER, IntegersBitStringsAndSetOrder) {
    const TK_ASN1Entry intT[] = {{0x02, nullptr, TK_DERPutUnsigned, 0}};
    struct {
        // Unsigned big-endian bytes. 80 needs a 00 in front to stay positive while 7f ff does not,
        // and an empty magnitude becomes the single byte 00, since an INTEGER cannot have empty
        // contents.
        Bytes magnitude;
        std::string der;
    } cases[] = {
        {{0x80}, "02020080"}, {{}, "020100"}, {{0, 0, 5}, "020105"}, {{0x7f, 0xff}, "02027fff"}};
    for (auto &c : cases) {
        TK_Item m = {c.magnitude.data(), (unsigned)c.magnitude.size()};
        void *values[1] = {&m};
        int status;
        EXPECT_EQ(c.der, Hex(Encode(intT, values, &status)));
        EXPECT_EQ(0, status);
    }
    // A SEQUENCE keeps template order where a SET sorts.
    const TK_ASN1Entry seq[] = {{0x30, nullptr, nullptr, 0},
                                {0x04, nullptr, TK_DERPutContents, 1},
                                {0x04, nullptr, TK_DERPutContents, 2},
                                E_END};
    // The same values go through both templates in the same order: 04 01 02 and 04 01 01 stay as
    // given under tag 0x30 and change places under 0x31.
    unsigned char two = 2, one = 1;
    TK_Item i2 = {&two, 1}, i1 = {&one, 1};
    void *values[3] = {nullptr, &i2, &i1};
    int status;
    EXPECT_EQ("3006040102040101", Hex(Encode(seq, values, &status)));
    const TK_ASN1Entry set[] = {{0x31, nullptr, nullptr, 0},
                                {0x04, nullptr, TK_DERPutContents, 1},
                                {0x04, nullptr, TK_DERPutContents, 2},
                                E_END};
    EXPECT_EQ("3106040101040102", Hex(Encode(set, values, &status)));
}

// The limit counts the header as well as the contents: 32763 bytes after 04 82 7f fb make 32767
// and pass, and one byte more is refused.
TEST(DER, ElementsAboveTheLimitAreRefused) {
    const TK_ASN1Entry octets[] = {{0x04, nullptr, TK_DERPutContents, 0}};
    for (unsigned total : {32767u, 32768u}) {
        Bytes data(total - 4, 0x5a);  // header 04 82 hi lo
        TK_Item item = {data.data(), (unsigned)data.size()};
        void *values[1] = {&item};
        int status;
        Bytes der = Encode(octets, values, &status);
        if (total == 32767) {
            EXPECT_EQ(0, status);
            EXPECT_EQ(32767u, der.size());
        } else {
            EXPECT_EQ(TK_AE_OVER_32K, status);
        }
    }
}

// SEQUENCE { SEQUENCE { INTEGER } } with indefinite lengths, built by python.
TEST(BER, IndefiniteLengthsFromPython) {
    const char *script = R"(
import sys
inner = bytes([0x30, 0x80, 0x02, 0x01, 0x07, 0x00, 0x00])
outer = bytes([0x30, 0x80]) + inner + bytes([0x02, 0x02, 0x01, 0x00, 0x00, 0x00])
sys.stdout.write(outer.hex())
)";
    int status = -1;
    // Hex carries the bytes through the script's text output. They number 15: 30 80, the 7-byte
    // inner SEQUENCE, 02 02 01 00 and a closing 00 00.
    Bytes ber = Unhex(tk_test::Python(script, "", &status));
    ASSERT_EQ(0, status);
    const TK_ASN1Entry templ[] = {{0x30, nullptr, nullptr, 0},        {0x30, nullptr, nullptr, 1},
                                  {0x02, TK_BERGetShort, nullptr, 2}, E_END,
                                  {0x02, TK_BERGetShort, nullptr, 3}, E_END};
    uint16_t a = 0, b = 0;
    void *targets[4] = {nullptr, nullptr, &a, &b};
    unsigned used = 0;
    ASSERT_EQ(0, TK_BERDecode(&used, templ, targets, ber.data(), (unsigned)ber.size()));
    EXPECT_EQ(ber.size(), used);  // both end-of-contents pairs counted
    EXPECT_EQ(7, a);
    // The contents 01 00 are followed directly by 00 00, so this also shows that the zero inside
    // the INTEGER is not taken for part of the end marker.
    EXPECT_EQ(256, b);
    unsigned total = 0;
    EXPECT_EQ(0, TK_BERIndefiniteLength(&total, ber.data(), (unsigned)ber.size()));
    EXPECT_EQ(ber.size(), total);

    // Recoding gives the definite-length form, which openssl reads.
    TK_Item der = {};
    // Recoding needs no targets, hence the null. The inner SEQUENCE takes 2 + 3 bytes and the
    // second INTEGER 4, which gives the outer length 09.
    ASSERT_EQ(0, TK_BERToDER(&der, templ, nullptr, ber.data(), (unsigned)ber.size()));
    Bytes d(der.data, der.data + der.len);
    TK_Free(der.data);
    EXPECT_EQ("3009300302010702020100", Hex(d));
    EXPECT_NE("FAILED", Asn1Parse(d));
    // DER already: an identical copy.
    ASSERT_EQ(0, TK_BERToDER(&der, templ, nullptr, d.data(), (unsigned)d.size()));
    // Even when nothing changes the result is a buffer of its own, which the caller has to free.
    EXPECT_EQ(Hex(d), Hex(der.data, der.len));
    TK_Free(der.data);
}

// The cases run against SEQUENCE { INTEGER, INTEGER OPTIONAL }, where the 0x100 bit makes the
// second entry optional. In the truncated case 30 81 03 promises three bytes and two follow; in
// the spare-byte case 30 04 holds 02 01 05 and an ff that no entry takes.
TEST(BER, MalformedInputIsRefused) {
    const TK_ASN1Entry seq2[] = {{0x30, nullptr, nullptr, 0},
                                 {0x02, TK_BERGetShort, nullptr, 1},
                                 {0x102, TK_BERGetShort, nullptr, 2},
                                 E_END};
    struct {
        const char *hex;
        int want;
    } cases[] = {
        {"3003020105", 0},               // optional second INTEGER absent
        {"3081030201", TK_AE_ENCODING},  // truncated
        {"3081030201050000", 0},  // 0x81 for a short length is BER; what follows is the caller's
        {"3004020105ff", TK_AE_ENCODING},  // a spare byte inside the SEQUENCE
        {"30830000030201"
         "05",
         TK_AE_ENCODING},                // 0x83 length form
        {"3000", TK_AE_ENCODING},        // mandatory INTEGER missing
        {"30ff", TK_AE_ENCODING},        // length past the data
        {"3080020105", TK_AE_ENCODING},  // no end-of-contents
        {"0280", TK_AE_ENCODING},        // indefinite primitive
    };
    for (auto &c : cases) {
        Bytes in = Unhex(c.hex);
        uint16_t a = 0, b = 0;
        void *targets[3] = {nullptr, &a, &b};
        // Passing null asks for no count of used bytes. A caller that must notice data after the
        // element has to request the count and compare it with the input size.
        int status = TK_BERDecode(nullptr, seq2, targets, in.data(), (unsigned)in.size());
        EXPECT_EQ(c.want, status) << c.hex;
    }
}

// The expected status is worked out from TK_BER_MAX_DEPTH, so both sides of the limit are covered
// only while it is at least 10 and below 40.
TEST(BER, NestingDepthIsBounded) {
    // Deeply nested SEQUENCE OF SEQUENCE OF ... from a recursive template.
    static TK_ASN1Entry templ[] = {
        {0x230, nullptr, nullptr, 0}, {0x30, nullptr, nullptr, 1}, E_END};
    TK_Item span = {};
    void *targets[2] = {nullptr, &span};
    for (unsigned depth : {10u, 40u}) {
        Bytes b;
        for (unsigned i = 0; i < depth; i++) {
            // Wraps the bytes built so far once more, in front and behind: depth 10 gives ten 30
            // 80 headers and then ten 00 00 pairs, 40 bytes in all.
            b.insert(b.begin(), {0x30, 0x80});
            b.insert(b.end(), {0x00, 0x00});
        }
        unsigned total = 0;
        int status = TK_BERIndefiniteLength(&total, b.data(), (unsigned)b.size());
        EXPECT_EQ(depth <= TK_BER_MAX_DEPTH ? 0 : TK_AE_ENCODING, status) << depth;
        status = TK_BERDecode(nullptr, templ, targets, b.data(), (unsigned)b.size());
        EXPECT_EQ(depth <= TK_BER_MAX_DEPTH ? 0 : TK_AE_ENCODING, status) << depth;
    }
}

// BER allows a string to be sent whole or split under a constructed tag. The template describes
// the split form, but for the plain 04 03 616263 the 0x24 entry is passed over and the 0x04 entry
// fills slot 1.
TEST(BER, ConstructedStringTemplateTakesThePrimitiveForm) {
    const TK_ASN1Entry templ[] = {{0x24, nullptr, nullptr, 0},
                                  {0x04, TK_BERGetContents, nullptr, 1}};
    Bytes in = Unhex("0403616263");
    TK_Item contents = {};
    void *targets[2] = {nullptr, &contents};
    EXPECT_EQ(0, TK_BERDecode(nullptr, templ, targets, in.data(), (unsigned)in.size()));
    EXPECT_EQ("616263", Hex(contents.data, contents.len));
}

TEST(BER, HandlersAndTimes) {
    // The element borrows the bytes, so the vector passed in has to outlive it; a temporary would
    // leave contents dangling.
    auto element = [](const Bytes &contents) {
        TK_BERElement e = {};
        e.contents = contents.data();
        e.contents_len = (unsigned)contents.size();
        return e;
    };
    // 00 00 80 is positive and loses its zeros. A bare 80 has its sign bit set, so the unsigned
    // reader refuses it as negative.
    Bytes c1 = {0, 0, 0x80}, c2 = {0x80};
    TK_Item item = {};
    TK_BERElement e1 = element(c1), e2 = element(c2);
    EXPECT_EQ(0, TK_BERGetUnsigned(&e1, &item));
    EXPECT_EQ("80", Hex(item.data, item.len));
    EXPECT_EQ(TK_AE_ENCODING, TK_BERGetUnsigned(&e2, &item));

    // The offset is subtracted from the local time: midnight at +0100 is 3600 seconds earlier in
    // UTC, and -0130 adds 5400. Seconds may be left out and count as 00, so 9912312359Z is
    // 946684740.
    struct {
        const char *text;
        int status;
        TK_Time seconds;
    } times[] = {
        {"991231235959Z", 0, 946684799},          {"0001010000+0100", 0, 946684800 - 3600},
        {"0001010000-0130", 0, 946684800 + 5400}, {"000230000000Z", TK_AE_ENCODING, 0},
        {"000229120000Z", 0, 951825600},          {"9912312359Z", 0, 946684740},
        {"991231235959", TK_AE_ENCODING, 0},      {"991231235959Zx", TK_AE_ENCODING, 0},
        {"991331235959Z", TK_AE_ENCODING, 0},     {"0001010000+2400", TK_AE_ENCODING, 0},
    };
    for (auto &t : times) {
        TK_Time s = 0;
        std::string text = t.text;
        EXPECT_EQ(t.status,
                  TK_UTCTimeToSeconds(&s, reinterpret_cast<const unsigned char *>(text.data()),
                                      (unsigned)text.size()))
            << t.text;
        if (t.status == 0) {
            EXPECT_EQ(t.seconds, s) << t.text;
        }
    }
    // The text takes 13 characters and is read back through len, so the test does not rely on a
    // terminating null.
    char text[14];
    unsigned len;
    EXPECT_EQ(0, TK_SecondsToUTCTime(text, &len, 951825600));
    EXPECT_EQ("000229120000Z", std::string(text, len));

    EXPECT_EQ(1, TK_IsPrintableString(reinterpret_cast<const unsigned char *>("O'Neil (x)"), 10));
    EXPECT_EQ(0, TK_IsPrintableString(reinterpret_cast<const unsigned char *>("a*b"), 3));
    EXPECT_EQ(0, TK_IsPrintableString(reinterpret_cast<const unsigned char *>("a&b"), 3));
}

// The sizes sit around the points where a DER length field grows: 127 fits in the byte 7f, 128
// needs 81 80 and 256 needs 82 01 00.
TEST(BER, HeaderParsingAndBuilding) {
    unsigned char buf[8];
    unsigned len;
    for (unsigned n : {5u, 127u, 128u, 255u, 256u, 65535u}) {
        ASSERT_EQ(0, TK_BERBuildTagLength(buf, &len, sizeof buf, 0x04, 0, nullptr, n));
        Bytes data(buf, buf + len);
        data.resize(len + n, 0);
        unsigned total, tag, extra;
        TK_Item contents;
        EXPECT_EQ(0, TK_BERParseTagLength(&total, &tag, &extra, &contents, data.data(),
                                          (unsigned)data.size()));
        EXPECT_EQ(len + n, total);
        EXPECT_EQ(n, contents.len);
        // Input one byte short of the announced contents has a status of its own, apart from the
        // TK_AE_ENCODING given for malformed data.
        EXPECT_EQ(TK_IE_INPUT_LEN, TK_BERParseTagLength(&total, &tag, &extra, &contents,
                                                        data.data(), (unsigned)data.size() - 1));
    }
    // A length of 200 needs the three header bytes 04 81 c8, one more than the 2 allowed here.
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_BERBuildTagLength(buf, &len, 2, 0x04, 0, nullptr, 200));
}

}  // namespace

namespace {

// Hands out the bytes in reads of at most `chunk` bytes.
struct VectorStream {
    // Has to stay the first member, because Read casts the base pointer straight back to
    // VectorStream.
    TK_BERStream base;
    Bytes data;
    size_t pos = 0;
    // Must be above zero, or the loop in Read would copy nothing and never end.
    size_t chunk;
    // With 2500 bytes left, chunk 1000 and max 4096 it copies 1000, 1000 and 500 and reports 2500.
    // At the end of the data it still returns 0, so a count below max is the sole sign of the end.
    static int Read(TK_BERStream *s, unsigned char *dst, unsigned *count, unsigned max) {
        VectorStream *v = reinterpret_cast<VectorStream *>(s);
        // A short read means the end, so keep reading until max or the end.
        size_t total = 0;
        while (total < max && v->pos < v->data.size()) {
            size_t n = std::min<size_t>({(size_t)(max - total), v->chunk, v->data.size() - v->pos});
            std::copy(v->data.begin() + v->pos, v->data.begin() + v->pos + n, dst + total);
            v->pos += n;
            total += n;
        }
        *count = (unsigned)total;
        return 0;
    }
    VectorStream(Bytes d, size_t c) : data(std::move(d)), chunk(c) { base.read = Read; }
};

// Stores a copy of the bytes with a flag that is true while more of the same string is to come.
// Copying keeps the list independent of the decoder's buffer.
int Collect(const TK_BERElement *e, void *target) {
    auto *pieces = static_cast<std::vector<std::pair<Bytes, bool>> *>(target);
    pieces->push_back(
        {Bytes(e->contents, e->contents + e->contents_len), (e->tag & TK_ASN1_PIECES) != 0});
    return 0;
}

TEST(BERStream, LargeStringsArriveInPieces) {
    // SEQUENCE { INTEGER 5, [0] { OCTET STRING (constructed) { 40000 bytes, "abc" } } }, indefinite lengths.
    const char *script = R"(
import sys
big = bytes((i * 7) % 251 for i in range(40000))
octets = bytes([0x24, 0x80, 0x04, 0x82]) + len(big).to_bytes(2, 'big') + big + bytes([4, 3]) + b'abc' + bytes(2)
msg = bytes([0x30, 0x80, 0x02, 0x01, 0x05, 0xa0, 0x80]) + octets + bytes(4)
sys.stdout.write(msg.hex())
)";
    int status = -1;
    Bytes ber = Unhex(tk_test::Python(script, "", &status));
    ASSERT_EQ(0, status);
    const TK_ASN1Entry templ[] = {
        {0x2030, nullptr, nullptr, 0}, {0x02, TK_BERGetShort, nullptr, 1},
        {0x21a0, nullptr, nullptr, 2}, {0x2224, nullptr, nullptr, 3},
        {0x41d, Collect, nullptr, 4},  E_END,
    };
    // 70000 exceeds the whole message, so in that round the size the decoder asks for is the only
    // thing that limits a copy.
    for (size_t chunk : {(size_t)1000, (size_t)70000}) {
        uint16_t version = 0;
        std::vector<std::pair<Bytes, bool>> pieces;
        void *targets[5] = {nullptr, &version, nullptr, nullptr, &pieces};
        VectorStream stream(ber, chunk);
        ASSERT_EQ(0, TK_BERDecodeLargeStream(templ, targets, &stream.base));
        EXPECT_EQ(5, version);
        Bytes joined;
        for (size_t i = 0; i < pieces.size(); i++) {
            joined.insert(joined.end(), pieces[i].first.begin(), pieces[i].first.end());
            // Leaves out the last two pieces, the end of the large string and abc. Writing i + 2
            // on the left avoids the wraparound that size() - 2 would give with fewer than two
            // pieces.
            if (i + 2 < pieces.size()) {
                EXPECT_TRUE(pieces[i].second);
            }
        }
        ASSERT_GE(pieces.size(), 3u);
        EXPECT_FALSE(pieces.back().second);
        EXPECT_EQ(40003u, joined.size());
        // The large contents start at offset 13, after 30 80, 02 01 05, a0 80, 24 80 and 04 82 9c
        // 40. The pattern repeats every 251 bytes, so a block lost or moved at a round size shows
        // up as a mismatch.
        EXPECT_EQ(Bytes(ber.begin() + 13, ber.begin() + 13 + 40000),
                  Bytes(joined.begin(), joined.begin() + 40000));
        EXPECT_EQ("616263", Hex(joined.data() + 40000, 3));
    }
    // Without a source the piece entry cannot take an element that is not there.
    std::vector<std::pair<Bytes, bool>> pieces;
    uint16_t version = 0;
    void *targets[5] = {nullptr, &version, nullptr, nullptr, &pieces};
    EXPECT_EQ(TK_AE_ENCODING, TK_BERDecode(nullptr, templ, targets, ber.data(), 1000));
}

TEST(BERStream, TheSmallBufferGrowsOnce) {
    const TK_ASN1Entry templ[] = {
        {0x30, nullptr, nullptr, 0}, {0x04, TK_BERGetContents, nullptr, 1}, E_END};
    for (unsigned size : {100u, 5000u, 31000u, 40000u}) {
        // Both lengths use the two-byte 82 form whatever their value, which BER permits. Size 100
        // gives 30 82 00 68 04 82 00 64, the outer length including the 4 bytes of the inner
        // header.
        Bytes ber = {0x30, 0x82, (unsigned char)((size + 4) >> 8), (unsigned char)(size + 4),
                     0x04, 0x82, (unsigned char)(size >> 8),       (unsigned char)size};
        ber.resize(ber.size() + size, 0x33);
        TK_Item contents = {};
        void *targets[2] = {nullptr, &contents};
        VectorStream stream(ber, 512);
        EXPECT_EQ(size <= 31000 ? 0 : TK_AE_ENCODING,
                  TK_BERDecodeStream(templ, targets, &stream.base))
            << size;
        // After a refusal the target still has the zero length it started with.
        EXPECT_EQ(size <= 31000 ? size : 0u, contents.len);
    }
}

}  // namespace

namespace {

// Keeps each write as a separate hex string, so a test can check where writes begin and end as
// well as their bytes. base has to stay first for the cast in Write.
struct RecordingSink {
    TK_DERSink base;
    std::vector<std::string> writes;
    static int Write(TK_DERSink *s, const unsigned char *data, unsigned len) {
        reinterpret_cast<RecordingSink *>(s)->writes.push_back(Hex(data, len));
        return 0;
    }
    RecordingSink() { base.write = Write; }
};

// Loads the next piece into the piece entry's value; END when none is left.
struct Pieces {
    std::vector<Bytes> pieces;
    size_t next = 0;
    TK_Item current = {};
    // The array given to the encoder. NextPiece rewrites slot 1 in it during the encode, so this
    // has to be set beforehand.
    void **values = nullptr;
};

// Handler of the constructed OCTET STRING, called with slot 0 as value. For abc and x, two calls
// load slot 1 for the 0x04 entry that follows, and the third finds next == 2 and ends the string.
// The const is cast away because the position has to advance between calls.
int NextPiece(TK_DEREncoder *encoder, unsigned, int, const void *value) {
    Pieces *p = static_cast<Pieces *>(const_cast<void *>(value));
    if (p->next == p->pieces.size()) return TK_DEREnd(encoder, 0);
    Bytes &b = p->pieces[p->next++];
    p->current = {b.data(), (unsigned)b.size()};
    p->values[1] = &p->current;
    return 0;
}

TEST(DER, StreamedElementsGoToTheSinkPieceByPiece) {
    const TK_ASN1Entry templ[] = {
        {0x30, nullptr, nullptr, 3},
        {0x02, nullptr, TK_DERPutShort, 2},
        {0x2224, nullptr, NextPiece, 0},
        {0x04, nullptr, TK_DERPutContents, 1},
        E_END,
    };
    Pieces pieces;
    pieces.pieces = {Bytes{'a', 'b', 'c'}, Bytes{'x'}};
    uint16_t five = 5;
    // Slots need not follow entry order. Slot 1 may start null because NextPiece fills it before
    // the 0x04 entry is encoded.
    void *values[4] = {&pieces, nullptr, &five, nullptr};
    pieces.values = values;
    RecordingSink sink;
    ASSERT_EQ(0, TK_DEREncodeToSink(&sink.base, templ, values));
    // The total length is not known when the headers go out, so the SEQUENCE and the OCTET STRING
    // both open with 80 and close with their own 00 00.
    std::vector<std::string> want = {"3080",   "020105", "2480", "0403616263",
                                     "040178", "0000",   "0000"};
    EXPECT_EQ(want, sink.writes);
    // What went out reads back through the stream decoder.
    std::string all;
    for (auto &w : sink.writes) all += w;
    EXPECT_NE("FAILED", Asn1Parse(Unhex(all)));
}

}  // namespace

namespace {

// Recoding works from the tags, so the template has no handlers. The last entry takes a NULL in
// one case, a BOOLEAN in another and nothing in the rest.
TEST(DER, RecodingBERGivesDER) {
    const TK_ASN1Entry templ[] = {
        {0x30, nullptr, nullptr, 0}, {0x231, nullptr, nullptr, 1}, {0x04, nullptr, nullptr, 2},
        {0x03, nullptr, nullptr, 3}, {0x11d, nullptr, nullptr, 4}, E_END,
    };
    // Outer lengths follow the inner changes: 31 81 03 shrinks to 31 03, so 30 81 0c becomes 30
    // 0b.
    struct {
        const char *ber;
        const char *der;
    } cases[] = {
        {"300b"
         "3106040102040101"
         "030100",
         "300b"
         "3106040101040102"
         "030100"},  // SET OF sorted
        {"3008"
         "3100"
         "030203ff"
         "0500",
         "3008"
         "3100"
         "030203f8"
         "0500"},  // unused bits cleared
        {"30810c"
         "3181030401aa"
         "030100"
         "0101ff",
         "300b"
         "31030401aa"
         "030100"
         "0101ff"},  // long-form lengths
        {"3080"
         "3180040101040100"
         "0000"
         "030100"
         "0000",
         "300b"
         "3106040100040101"
         "030100"},  // indefinite
        {"300b"
         "3106040101040102"
         "030100",
         "300b"
         "3106040101040102"
         "030100"},  // already DER
    };
    for (auto &c : cases) {
        Bytes ber = Unhex(c.ber);
        TK_Item der = {};
        ASSERT_EQ(0, TK_BERToDER(&der, templ, nullptr, ber.data(), (unsigned)ber.size())) << c.ber;
        EXPECT_EQ(c.der, Hex(der.data, der.len)) << c.ber;
        TK_Free(der.data);
    }
    // The outer header announces 5 bytes but 3 follow, and the SET inside is cut short as well.
    Bytes broken = Unhex("3005310304");
    TK_Item der = {};
    EXPECT_EQ(TK_AE_ENCODING,
              TK_BERToDER(&der, templ, nullptr, broken.data(), (unsigned)broken.size()));
}

}  // namespace

namespace {

TEST(BER, AbsentOptionalVersionLeavesItsTargetAlone) {
    Bytes der = Unhex(
        "3021"
        "020300800131060401010401020303"
        "03abf8"
        "170d3939313233313233353935395a");
    // Sets the outer length from the real size: 35 bytes less the 2 of the header is 0x21. A
    // single length byte works only while the body stays below 128 bytes.
    der[1] = (unsigned char)(der.size() - 2);
    Record r;
    // A value the message does not contain, so an unwanted write to the target would show. It also
    // means a caller can preload a default.
    r.version = 77;
    ASSERT_EQ(0, TK_BERDecode(nullptr, kRecord, r.targets, der.data(), (unsigned)der.size()));
    EXPECT_EQ(77, r.version);
    EXPECT_EQ("8001", Hex(r.serial.data, r.serial.len));
    // Declared absent, the element is not looked at: the INTEGER then fails to match [0].
    Record absent;
    absent.targets[1] = TK_ASN1Absent;
    // The encoder test decodes these same bytes without error, so the marker in slot 1 is what
    // makes them fail.
    Bytes with_version = Unhex(
        "3026a003020102020300800131060401010401020303"
        "03abf8"
        "170d3939313233313233353935395a");
    EXPECT_EQ(TK_AE_ENCODING, TK_BERDecode(nullptr, kRecord, absent.targets, with_version.data(),
                                           (unsigned)with_version.size()));
}

}  // namespace
