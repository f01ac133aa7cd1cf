// Rows of colour from a 4:2:0 JPEG's planes, sample for sample as the JPEG
// library's defaults make them. Its smooth upsampling weighs each chroma
// sample 3:1 against its nearer neighbour each way, with its own rounding
// (+8 and +7 for the left and right twin); its colour conversion uses
// fixed-point factors with 16 fraction bits rounded to nearest. The same
// integer sums are done here in plain code, and 32 pixels at a time with
// AVX2 where the processor has it; the results are exactly the library's.
#include "media/image/jpeg_planes.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Chroma samples done at a time: the working rows stay in the first-level
// cache.
constexpr int kChunk = 256;

// The library's fixed-point factors, (int)(f * 65536 + 0.5).
constexpr int32_t kCrToR = 91881;   // 1.40200
constexpr int32_t kCbToB = 116130;  // 1.77200
constexpr int32_t kCbToG = 22554;   // 0.34414
constexpr int32_t kCrToG = 46802;   // 0.71414
constexpr int32_t kHalf = 1 << 15;

inline uint8_t Clamp(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One chroma plane's samples [j0, j0 + n) upsampled to 2n samples: `near`
// is the chroma row of the output row, `far` the one above (even rows) or
// below (odd rows).
inline void Upsample(const uint8_t *near, const uint8_t *far, int j0, int n, int across,
                     uint8_t *out) {
    int16_t sum[kChunk + 2];
    for (int k = 0; k < n; k++) sum[k + 1] = int16_t(3 * near[j0 + k] + far[j0 + k]);
    sum[0] = j0 > 0 ? int16_t(3 * near[j0 - 1] + far[j0 - 1]) : sum[1];
    sum[n + 1] = j0 + n < across ? int16_t(3 * near[j0 + n] + far[j0 + n]) : sum[n];
    for (int k = 0; k < n; k++) {
        const int this3 = 3 * sum[k + 1];
        out[2 * k] = uint8_t((this3 + sum[k] + 8) >> 4);
        out[2 * k + 1] = uint8_t((this3 + sum[k + 2] + 7) >> 4);
    }
}

template <bool kRgb>
inline void Convert(const uint8_t *luma, const uint8_t *blue, const uint8_t *red, int n,
                    uint8_t *out) {
    for (int x = 0; x < n; x++) {
        const int32_t y = luma[x], b = blue[x] - 128, r = red[x] - 128;
        const uint8_t R = Clamp(y + ((kCrToR * r + kHalf) >> 16));
        const uint8_t G = Clamp(y + ((-kCbToG * b - kCrToG * r + kHalf) >> 16));
        const uint8_t B = Clamp(y + ((kCbToB * b + kHalf) >> 16));
        out[3 * x] = kRgb ? R : B;
        out[3 * x + 1] = G;
        out[3 * x + 2] = kRgb ? B : R;
    }
}

// What a row of the picture is made from: its luma row, and for each
// chroma plane the row beside it (`near`) and the one above (even rows) or
// below (odd rows), the picture's edge rows standing in for rows beyond it.
struct Sources {
    int across;  // chroma samples in a row
    const uint8_t *luma, *cb, *cb_far, *cr, *cr_far;
};

inline Sources SourcesOf(const JpegPlanes &p, int row) {
    const int down = (p.height + 1) / 2, c = row >> 1;
    const int far = (row & 1) ? std::min(c + 1, down - 1) : std::max(c - 1, 0);
    return Sources{(p.width + 1) / 2,
                   p.y + size_t(row) * p.y_stride,
                   p.cb + size_t(c) * p.c_stride,
                   p.cb + size_t(far) * p.c_stride,
                   p.cr + size_t(c) * p.c_stride,
                   p.cr + size_t(far) * p.c_stride};
}

// The pixels of chroma samples [j0, j0 + n) (n at most kChunk) in plain
// code.
inline void PlainSpan(const Sources &src, int width, int j0, int n, bool rgb, uint8_t *out) {
    uint8_t blue[2 * kChunk], red[2 * kChunk];
    Upsample(src.cb, src.cb_far, j0, n, src.across, blue);
    Upsample(src.cr, src.cr_far, j0, n, src.across, red);
    const int x0 = 2 * j0, count = std::min(2 * n, width - x0);
    out += 3 * size_t(x0);
    rgb ? Convert<true>(src.luma + x0, blue, red, count, out)
        : Convert<false>(src.luma + x0, blue, red, count, out);
}

__attribute__((noinline)) void RowPlain(const JpegPlanes &p, int row, uint8_t *out, bool rgb) {
    const Sources src = SourcesOf(p, row);
    for (int j0 = 0; j0 < src.across; j0 += kChunk)
        PlainSpan(src, p.width, j0, std::min(kChunk, src.across - j0), rgb, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define AVX2 __attribute__((target("avx2"), always_inline)) inline

// 16 chroma samples' column sums, 3 x near + far.
AVX2 __m256i ColumnSums(const uint8_t *near, const uint8_t *far) {
    const __m256i n =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(near)));
    const __m256i f = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(far)));
    return _mm256_add_epi16(_mm256_add_epi16(n, _mm256_add_epi16(n, n)), f);
}

// 16 chroma samples (sums at sum[1..16], neighbours at sum[0] and sum[17])
// upsampled to 32, in order.
AVX2 __m256i UpsampleSums(const int16_t *sum) {
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sum));
    const __m256i self = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sum + 1));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sum + 2));
    const __m256i self3 = _mm256_add_epi16(self, _mm256_add_epi16(self, self));
    const __m256i even =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(self3, last), _mm256_set1_epi16(8)), 4);
    const __m256i odd =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(self3, next), _mm256_set1_epi16(7)), 4);
    // Within each 128-bit half the unpacks pair the twins; packing the two
    // back gives the 32 samples in order.
    return _mm256_packus_epi16(_mm256_unpacklo_epi16(even, odd), _mm256_unpackhi_epi16(even, odd));
}

// (a x k1 + b x k2 + 32768) >> 16 for 16 pairs of 16-bit values, as 16
// values.
AVX2 __m256i MulAddRound(__m256i a, __m256i b, int16_t k1, int16_t k2) {
    const __m256i k =
        _mm256_set1_epi32(int32_t(uint16_t(k1)) | int32_t(uint32_t(uint16_t(k2)) << 16));
    const __m256i round = _mm256_set1_epi32(kHalf);
    const __m256i lo = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), round), 16);
    const __m256i hi = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), round), 16);
    return _mm256_packs_epi32(lo, hi);
}

// (v x k + 32768) >> 16 for 16 values: the high half of each product, plus
// one where the low half reaches 32768.
AVX2 __m256i MulRound(__m256i v, int16_t k) {
    const __m256i factor = _mm256_set1_epi16(k);
    return _mm256_add_epi16(_mm256_mulhi_epi16(v, factor),
                            _mm256_srli_epi16(_mm256_mullo_epi16(v, factor), 15));
}

// 16 bytes of 16 values in order.
AVX2 __m128i Bytes(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8));
}

// 16 pixels from luma and upsampled chroma, written as 48 bytes in the
// order (first, green, last) and 16 more the next pixels overwrite.
AVX2 void ConvertPixels(const uint8_t *luma, __m128i blue, __m128i red, bool rgb, uint8_t *out) {
    const __m256i y =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(luma)));
    const __m256i centre = _mm256_set1_epi16(128);
    const __m256i b = _mm256_sub_epi16(_mm256_cvtepu8_epi16(blue), centre);
    const __m256i r = _mm256_sub_epi16(_mm256_cvtepu8_epi16(red), centre);
    // The factors above 0.5 split into whole multiples of 65536, which
    // pass the shift exactly, and a part that fits 16 bits.
    const __m256i r_term = _mm256_add_epi16(r, MulRound(r, 26345));
    const __m256i b_term = _mm256_add_epi16(_mm256_add_epi16(b, b), MulRound(b, -14942));
    const __m256i g_term = _mm256_sub_epi16(MulAddRound(b, r, -22554, 18734), r);
    const __m128i R = Bytes(_mm256_add_epi16(y, r_term));
    const __m128i G = Bytes(_mm256_add_epi16(y, g_term));
    const __m128i B = Bytes(_mm256_add_epi16(y, b_term));
    const __m128i first = rgb ? R : B, last = rgb ? B : R, zero = _mm_setzero_si128();
    const __m128i fg_lo = _mm_unpacklo_epi8(first, G), fg_hi = _mm_unpackhi_epi8(first, G);
    const __m128i l_lo = _mm_unpacklo_epi8(last, zero), l_hi = _mm_unpackhi_epi8(last, zero);
    // Four pixels of four bytes each, packed to twelve.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i quads[4] = {_mm_unpacklo_epi16(fg_lo, l_lo), _mm_unpackhi_epi16(fg_lo, l_lo),
                              _mm_unpacklo_epi16(fg_hi, l_hi), _mm_unpackhi_epi16(fg_hi, l_hi)};
    for (int i = 0; i < 4; i++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12 * i),
                         _mm_shuffle_epi8(quads[i], pack));
}

__attribute__((target("avx2"), noinline)) void RowAvx2(const JpegPlanes &p, int row, uint8_t *out,
                                                       bool rgb) {
    const Sources src = SourcesOf(p, row);
    const int across = src.across;
    const uint8_t *cb = src.cb, *cb_far = src.cb_far, *cr = src.cr, *cr_far = src.cr_far;
    // Sums of a chunk with one neighbour each side and room for a whole
    // last step.
    alignas(32) int16_t blue_sum[kChunk + 32], red_sum[kChunk + 32];
    for (int j0 = 0; j0 < across; j0 += kChunk) {
        const int n = std::min(kChunk, across - j0);
        for (int k = 0; k < n; k += 16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(blue_sum + 1 + k),
                                ColumnSums(cb + j0 + k, cb_far + j0 + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(red_sum + 1 + k),
                                ColumnSums(cr + j0 + k, cr_far + j0 + k));
        }
        auto edge = [&](int16_t *sum, const uint8_t *near, const uint8_t *far_row) {
            sum[0] = j0 > 0 ? int16_t(3 * near[j0 - 1] + far_row[j0 - 1]) : sum[1];
            sum[n + 1] = j0 + n < across ? int16_t(3 * near[j0 + n] + far_row[j0 + n]) : sum[n];
        };
        edge(blue_sum, cb, cb_far);
        edge(red_sum, cr, cr_far);
        // Whole steps of 32 pixels while they stay within the row; the
        // rest as the plain code does it.
        int k = 0;
        for (; k + 16 <= n && 2 * (j0 + k) + 32 <= p.width; k += 16) {
            const __m256i blue = UpsampleSums(blue_sum + k), red = UpsampleSums(red_sum + k);
            const int x = 2 * (j0 + k);
            ConvertPixels(src.luma + x, _mm256_castsi256_si128(blue), _mm256_castsi256_si128(red),
                          rgb, out + 3 * size_t(x));
            ConvertPixels(src.luma + x + 16, _mm256_extracti128_si256(blue, 1),
                          _mm256_extracti128_si256(red, 1), rgb, out + 3 * size_t(x + 16));
        }
        if (k < n) PlainSpan(src, p.width, j0 + k, n - k, rgb, out);
    }
}
#undef AVX2
#endif

using RowFunction = void (*)(const JpegPlanes &, int, uint8_t *, bool);

RowFunction ChooseRow() {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) return RowAvx2;
#endif
    return RowPlain;
}

}  // namespace

void JPEG_PlanesRow(const JpegPlanes &planes, int row, uint8_t *out, bool rgb) {
    static const RowFunction row_function = ChooseRow();
    if (row < 0 || row >= planes.height) return;
    row_function(planes, row, out, rgb);
}
