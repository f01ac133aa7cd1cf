// RC4 stream cipher.
#include "crypto/algorithms/rc4.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void TK_RC4SetKey(TK_RC4Context *ctx, const TK_Item *key) {
    unsigned char *s = ctx->s;
    for (int i = 0; i < 256; i++) s[i] = (unsigned char)i;
    unsigned j = 0;
    for (unsigned i = 0, k = 0; i < 256; i++) {
        j = (j + s[i] + key->data[k]) & 0xff;
        if (++k == key->len) k = 0;
        unsigned char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    ctx->i = ctx->j = 0;
    ctx->initialised = 1;
}

namespace {

// One step of the generator: the next key-stream byte. Byte-sized indices
// wrap by themselves.
inline uint8_t Rc4Next(unsigned char *s, uint8_t &i, uint8_t &j) {
    i++;
    const uint8_t si = s[i];
    j += si;
    const uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    return s[(uint8_t)(si + sj)];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TK_RC4_HAS_INSERT_RUNS 1
// Runs of sixteen steps in assembly on the permutation in place: the
// compiled byte loop computes i and the address of s[i] at every step,
// nearly twice the instructions of these, which take i+1..i+16 as fixed
// offsets from one pointer.
//
// Left alone, the loads of s[i] start as soon as they are decoded, many
// steps ahead of j, and pass stores to s[j] whose addresses are not known
// yet; when one of those stores turns out to hit the entry read, the
// processor discards the work begun since and redoes it, and the further
// ahead the loads run, the likelier that is. Free loads made a run a fifth
// slower than this where the core was shared with other work. So the loads
// of a run take their address from z, j shifted right by eight (always
// zero, see below) at the start of the run: they wait for the run's first j,
// and pass at most fifteen stores of unknown address.
//
// The key-stream bytes are gathered by byte inserts into two vector
// registers where the processor has them (SSE4.1), else in two general
// registers that turn by a byte after each. The inserts run beside the
// integer work: on a core shared with other work they made runs a tenth
// faster, where alone they cost a twentieth.
//
// The registers i, j, si and sj index s[] as whole 64-bit registers, so
// their bits above the low byte must stay zero, or an address would leave
// the table: i and j start as zero-extended bytes, and every write to the
// four is either movzbl (which clears bits 8-63) or a byte-wide add or
// increment (which leaves them as they were). Nothing else may write them.
//
// The registers are named, not left to the compiler: the same instructions
// ran up to a quarter slower with si or sj in rbx or rcx, or sj in r9, and
// the compiler's choice varied with the code around; this set was among the
// fast ones both ways.
// clang-format off
// One step for the entry at p[b], up to its key-stream byte's address.
#define TK_RC4_STEP(b)                          \
    "movzbl " #b "(%[p],%[z]), %k[si]\n\t"      \
    "addb %b[si], %b[j]\n\t"                    \
    "movzbl (%[s],%[j]), %k[sj]\n\t"            \
    "movb %b[sj], " #b "(%[p])\n\t"             \
    "movb %b[si], (%[s],%[j])\n\t"              \
    "addb %b[sj], %b[si]\n\t"
// The byte into lane b % 8 of xmm0 (steps 0-7) or xmm1 (8-15).
#define TK_RC4_INSERT(b, x)                     \
    TK_RC4_STEP(b) "pinsrb $((" #b ") & 7), (%[s],%[si]), %%" #x "\n\t"
// The byte into the low byte of k, which then turns: after eight steps
// step b sits in byte b % 8.
#define TK_RC4_ROTATE(b, k)                     \
    TK_RC4_STEP(b) "movb (%[s],%[si]), %b[" #k "]\n\trorq $8, %[" #k "]\n\t"
#define TK_RC4_Z "movl %k[j], %k[z]\n\tshrl $8, %k[z]\n\t"
#define TK_RC4_NEXT                                                                      \
    "addq $16, %[in]\n\t"                                                                \
    "addq $16, %[out]\n\t"                                                               \
    "addq $16, %[p]\n\t"                                                                 \
    "cmpq %[end], %[p]\n\t"                                                              \
    "jne 1b\n\t"
#define TK_RC4_INSERT_RUNS                                                               \
    ".p2align 4\n"                                                                       \
    "1:\n\t" TK_RC4_Z                                                                    \
    TK_RC4_INSERT(0, xmm0) TK_RC4_INSERT(1, xmm0) TK_RC4_INSERT(2, xmm0)                 \
    TK_RC4_INSERT(3, xmm0) TK_RC4_INSERT(4, xmm0) TK_RC4_INSERT(5, xmm0)                 \
    TK_RC4_INSERT(6, xmm0) TK_RC4_INSERT(7, xmm0) TK_RC4_INSERT(8, xmm1)                 \
    TK_RC4_INSERT(9, xmm1) TK_RC4_INSERT(10, xmm1) TK_RC4_INSERT(11, xmm1)               \
    TK_RC4_INSERT(12, xmm1) TK_RC4_INSERT(13, xmm1) TK_RC4_INSERT(14, xmm1)              \
    TK_RC4_INSERT(15, xmm1)                                                              \
    "punpcklqdq %%xmm1, %%xmm0\n\t"                                                      \
    "movdqu (%[in]), %%xmm1\n\t"                                                         \
    "pxor %%xmm1, %%xmm0\n\t"                                                            \
    "movdqu %%xmm0, (%[out])\n\t" TK_RC4_NEXT
#define TK_RC4_ROTATE_RUNS                                                               \
    ".p2align 4\n"                                                                       \
    "1:\n\t" TK_RC4_Z                                                                    \
    TK_RC4_ROTATE(0, k0) TK_RC4_ROTATE(1, k0) TK_RC4_ROTATE(2, k0) TK_RC4_ROTATE(3, k0)  \
    TK_RC4_ROTATE(4, k0) TK_RC4_ROTATE(5, k0) TK_RC4_ROTATE(6, k0) TK_RC4_ROTATE(7, k0)  \
    TK_RC4_ROTATE(8, k1) TK_RC4_ROTATE(9, k1) TK_RC4_ROTATE(10, k1)                      \
    TK_RC4_ROTATE(11, k1) TK_RC4_ROTATE(12, k1) TK_RC4_ROTATE(13, k1)                    \
    TK_RC4_ROTATE(14, k1) TK_RC4_ROTATE(15, k1)                                          \
    "xorq (%[in]), %[k0]\n\t"                                                            \
    "xorq 8(%[in]), %[k1]\n\t"                                                           \
    "movq %[k0], (%[out])\n\t"                                                           \
    "movq %[k1], 8(%[out])\n\t" TK_RC4_NEXT
// The sixteen steps where i+1..i+16 wrap past the end of the table: i in a
// register, and the loads of s[i] from z, the table's address plus j shifted
// right by eight.
#define TK_RC4_WRAP(b, x)                                                                \
    "incb %b[i]\n\t"                                                                     \
    "movzbl (%[z],%[i]), %k[si]\n\t"                                                     \
    "addb %b[si], %b[j]\n\t"                                                             \
    "movzbl (%[s],%[j]), %k[sj]\n\t"                                                     \
    "movb %b[sj], (%[s],%[i])\n\t"                                                       \
    "movb %b[si], (%[s],%[j])\n\t"                                                       \
    "addb %b[sj], %b[si]\n\t"                                                            \
    "pinsrb $((" #b ") & 7), (%[s],%[si]), %%" #x "\n\t"
#define TK_RC4_WRAP_RUN                                                                  \
    TK_RC4_Z "addq %[s], %[z]\n\t"                                                       \
    TK_RC4_WRAP(0, xmm0) TK_RC4_WRAP(1, xmm0) TK_RC4_WRAP(2, xmm0) TK_RC4_WRAP(3, xmm0)  \
    TK_RC4_WRAP(4, xmm0) TK_RC4_WRAP(5, xmm0) TK_RC4_WRAP(6, xmm0) TK_RC4_WRAP(7, xmm0)  \
    TK_RC4_WRAP(8, xmm1) TK_RC4_WRAP(9, xmm1) TK_RC4_WRAP(10, xmm1)                      \
    TK_RC4_WRAP(11, xmm1) TK_RC4_WRAP(12, xmm1) TK_RC4_WRAP(13, xmm1)                    \
    TK_RC4_WRAP(14, xmm1) TK_RC4_WRAP(15, xmm1)                                          \
    "punpcklqdq %%xmm1, %%xmm0\n\t"                                                      \
    "movdqu (%[in]), %%xmm1\n\t"                                                         \
    "pxor %%xmm1, %%xmm0\n\t"                                                            \
    "movdqu %%xmm0, (%[out])\n\t"
// clang-format on

const bool kHasInsert = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
}();

// `runs` runs of sixteen steps from i+1, where i+1..i+16*runs lie in one run
// of the table; sixteen bytes of in to out each. Answers the new j. Out of
// line, so that the single steps around them keep their own registers; the
// inserting one in registers a call need not save, which short calls feel.
__attribute__((noinline)) uint8_t InsertRuns16(unsigned char *s_in, uint8_t i, uint8_t j_in,
                                               unsigned char *out_in, const unsigned char *in_in,
                                               unsigned runs) {
    register unsigned char *p asm("rax") = s_in + (uint8_t)(i + 1);
    register unsigned char *end asm("rcx") = p + 16 * runs;
    register unsigned char *s asm("rdi") = s_in;
    register const unsigned char *in asm("r8") = in_in;
    register unsigned char *out asm("r9") = out_in;
    register uint64_t j asm("rdx") = j_in;
    register uint64_t z asm("r11");
    register uint64_t si asm("r10");
    register uint64_t sj asm("rsi");
    asm volatile(TK_RC4_INSERT_RUNS
                 : [j] "+r"(j), [si] "=&r"(si), [sj] "=&r"(sj), [z] "=&r"(z), [p] "+r"(p),
                   [in] "+r"(in), [out] "+r"(out)
                 : [s] "r"(s), [end] "r"(end)
                 : "memory", "cc", "xmm0", "xmm1");
    return (uint8_t)j;
}

__attribute__((noinline)) uint8_t RotateRuns16(unsigned char *s_in, uint8_t i, uint8_t j_in,
                                               unsigned char *out_in, const unsigned char *in_in,
                                               unsigned runs) {
    register unsigned char *p asm("rax") = s_in + (uint8_t)(i + 1);
    register unsigned char *end asm("r14") = p + 16 * runs;
    register unsigned char *s asm("rdi") = s_in;
    register const unsigned char *in asm("r8") = in_in;
    register unsigned char *out asm("r9") = out_in;
    register uint64_t j asm("rdx") = j_in;
    register uint64_t z asm("r15");
    register uint64_t si asm("r10");
    register uint64_t sj asm("rsi");
    register uint64_t k0 asm("r13");
    register uint64_t k1 asm("r11");
    asm volatile(TK_RC4_ROTATE_RUNS
                 : [j] "+r"(j), [k0] "=&r"(k0), [k1] "=&r"(k1), [si] "=&r"(si), [sj] "=&r"(sj),
                   [z] "=&r"(z), [p] "+r"(p), [in] "+r"(in), [out] "+r"(out)
                 : [s] "r"(s), [end] "r"(end)
                 : "memory", "cc");
    return (uint8_t)j;
}

// Sixteen steps from i+1 where they wrap past the end of the table (with
// the inserts only); sixteen bytes of in to out. Answers the new j.
__attribute__((noinline)) uint8_t WrapRun16(unsigned char *s_in, uint8_t i_in, uint8_t j_in,
                                            unsigned char *out_in, const unsigned char *in_in) {
    register unsigned char *s asm("rdi") = s_in;
    register const unsigned char *in asm("r8") = in_in;
    register unsigned char *out asm("r9") = out_in;
    register uint64_t i asm("r11") = i_in;
    register uint64_t j asm("rdx") = j_in;
    register uint64_t z asm("rax");
    register uint64_t si asm("r10");
    register uint64_t sj asm("rsi");
    asm volatile(TK_RC4_WRAP_RUN
                 : [j] "+r"(j), [i] "+r"(i), [si] "=&r"(si), [sj] "=&r"(sj), [z] "=&r"(z)
                 : [s] "r"(s), [in] "r"(in), [out] "r"(out)
                 : "memory", "cc", "xmm0", "xmm1");
    return (uint8_t)j;
}
#undef TK_RC4_WRAP_RUN
#undef TK_RC4_WRAP
#undef TK_RC4_ROTATE_RUNS
#undef TK_RC4_INSERT_RUNS
#undef TK_RC4_NEXT
#undef TK_RC4_Z
#undef TK_RC4_ROTATE
#undef TK_RC4_INSERT
#undef TK_RC4_STEP

// The steps of a call: runs wherever sixteen bytes are left (where the
// sixteen entries from i+1 wrap past the end of the table, a run of its own,
// or without inserts single steps up to the wrap), single steps for the
// tail.
void CryptPacked(unsigned char *s, uint8_t &i_io, uint8_t &j_io, unsigned char *out,
                 const unsigned char *in, unsigned len) {
    uint8_t i = i_io, j = j_io;
    // Counted as what is left: n + 16 would wrap on a call near 4 GB.
    for (unsigned n = 0; n < len;) {
        const unsigned from = (uint8_t)(i + 1), left = len - n;
        if (from <= 240 && left >= 16) {
            const unsigned runs = std::min(left / 16, (256 - from) / 16);
            j = kHasInsert ? InsertRuns16(s, i, j, out + n, in + n, runs)
                           : RotateRuns16(s, i, j, out + n, in + n, runs);
            i = (uint8_t)(i + 16 * runs);
            n += 16 * runs;
        } else if (left >= 16 && kHasInsert) {
            j = WrapRun16(s, i, j, out + n, in + n);
            i = (uint8_t)(i + 16);
            n += 16;
        } else {
            const unsigned steps = from > 240 ? std::min(left, 256 - from) : left;
            for (unsigned end = n + steps; n < end; n++) out[n] = in[n] ^ Rc4Next(s, i, j);
        }
    }
    i_io = i;
    j_io = j;
}
#else
// Where key-stream byte b of eight goes in a word that is stored as-is.
constexpr unsigned ByteShift(unsigned b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return 56 - 8 * b;
#else
    return 8 * b;
#endif
}

// Elsewhere the compiled loop on the permutation in place, eight key-stream bytes
// gathered into a word and XORed at once.
void CryptPacked(unsigned char *s, uint8_t &i_io, uint8_t &j_io, unsigned char *out,
                 const unsigned char *in, unsigned len) {
    // Locals, which the stores into s cannot reach: a byte behind a
    // reference would be reloaded after every one of them.
    uint8_t i = i_io, j = j_io;
    unsigned n = 0;
    for (; len - n >= 8; n += 8) {
        uint64_t k = 0;
        for (unsigned b = 0; b < 8; b++) k |= (uint64_t)Rc4Next(s, i, j) << ByteShift(b);
        uint64_t v;
        std::memcpy(&v, in + n, 8);
        v ^= k;
        std::memcpy(out + n, &v, 8);
    }
    for (; n < len; n++) out[n] = in[n] ^ Rc4Next(s, i, j);
    i_io = i;
    j_io = j;
}
#endif

}  // namespace

namespace {

// A call's steps from the context's i and j, which it then updates.
__attribute__((noinline)) void CryptContext(TK_RC4Context *ctx, unsigned char *out,
                                            const unsigned char *in, unsigned len) {
    uint8_t i = (uint8_t)ctx->i, j = (uint8_t)ctx->j;
    CryptPacked(ctx->s, i, j, out, in, len);
    ctx->i = i;
    ctx->j = j;
}

}  // namespace

int TK_RC4Crypt(TK_RC4Context *ctx, unsigned char *out, unsigned int *out_len, unsigned int out_max,
                const unsigned char *in, unsigned int in_len) {
    if (out_max < in_len) return TK_IE_OUTPUT_LEN;
    if (!ctx->initialised) return TK_IE_STATE;
#ifdef TK_RC4_HAS_INSERT_RUNS
    // Whole runs in one stretch of the table, as the calls of a record's
    // blocks mostly are: straight to the runs, past the loop of the general
    // case and the registers it saves, which short calls feel.
    const uint8_t i = (uint8_t)ctx->i;
    if (kHasInsert && in_len % 16 == 0 && in_len && in_len <= 255u - i) {
        ctx->j = InsertRuns16(ctx->s, i, (uint8_t)ctx->j, out, in, in_len / 16);
        ctx->i = (uint8_t)(i + in_len);
        *out_len = in_len;
        return 0;
    }
#endif
    CryptContext(ctx, out, in, in_len);
    *out_len = in_len;
    return 0;
}

int TK_RC4Final(TK_RC4Context *ctx) {
    if (!ctx->initialised) return TK_IE_STATE;
    ctx->initialised = 0;
    return 0;
}
