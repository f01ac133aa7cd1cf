// Decodes a GIF or JPEG file as the browser does on a 24-bit display, fed
// in network blocks, and writes the picture to standard output as a binary
// PPM. A GIF goes through the image data sink into a document that keeps
// the whole picture, as in the browser; a JPEG through the browser's decode
// driver, whose rows are written as they are decoded and kept nowhere,
// unless -w asks for the data sink and its document as well.
//
//   imagedecode [-b BLOCK] [-s] [-w] FILE
//
// BLOCK is the size of each write (default 4096, as the network hands them).
// -s leaves the rows (and a progressive file's coefficients) on small
// pages, for the benchmark that weighs the large-page advice.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_system.h"
#include "media/image/gif_stream.h"
#include "media/image/image_document.h"
#include "media/image/image_rows.h"
#include "media/image/jpeg_decoder.h"
#include "media/image/jpeg_stream.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: imagedecode [-b BLOCK] [-s] [-w] FILE\n");
    return 2;
}

int TrueColour(int kind, void **out) {
    static SystemDisplayInfo display{};
    if (kind != COLORINFO_DISPLAY) return RC_FAIL;
    display.depth = 24;
    *out = &display;
    return 1;
}

int Ready(void *request, void *document) {
    *static_cast<void **>(request) = document;
    return 1;
}

int Visited(void *request, void *document, int) {
    *static_cast<void **>(request) = document;
    return 1;
}

// (red, green, blue) pixels from (blue, green, red) ones; `out` has room
// for one byte more than the pixels.
void BgrToRgb(uint8_t *out, const uint8_t *in, size_t width) {
    // A pixel at a time as a word: (blue, green, red, next) read, its bytes
    // reversed and shifted down to (red, green, blue), written as a word
    // whose last byte the next pixel overwrites.
    size_t x = 0;
    for (; x + 1 < width; x++) {
        uint32_t v;
        std::memcpy(&v, in + 3 * x, 4);
        v = __builtin_bswap32(v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        v <<= 8;
#else
        v >>= 8;
#endif
        std::memcpy(&out[3 * x], &v, 4);
    }
    for (; x < width; x++) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Five pixels a step: sixteen bytes read and reordered; the sixteenth,
// the next pixel's blue, is written over by the next step or the last
// pixels.
__attribute__((target("ssse3"))) void BgrToRgbShuffled(uint8_t *out, const uint8_t *in,
                                                       size_t width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t x = 0;
    for (; x + 6 <= width; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x), _mm_shuffle_epi8(v, order));
    }
    BgrToRgb(out + 3 * x, in + 3 * x, width - x);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Twenty-one pixels a step: 64 bytes read and reordered; the 64th, the
// next pixel's blue, is written over by the next step or the last pixels.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void BgrToRgbPermuted(uint8_t *out,
                                                                             const uint8_t *in,
                                                                             size_t width) {
    alignas(64) uint8_t order[64];
    for (int i = 0; i < 63; i++) order[i] = uint8_t(i / 3 * 3 + 2 - i % 3);
    order[63] = 63;
    const __m512i permute = _mm512_load_si512(order);
    size_t x = 0;
    for (; x + 22 <= width; x += 21) {
        const __m512i v = _mm512_loadu_si512(in + 3 * x);
        _mm512_storeu_si512(out + 3 * x, _mm512_maskz_permutexvar_epi8(~__mmask64(0), permute, v));
    }
    BgrToRgbShuffled(out + 3 * x, in + 3 * x, width - x);
}
#endif

void (*ChooseBgrToRgb())(uint8_t *, const uint8_t *, size_t) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        return BgrToRgbPermuted;
    if (__builtin_cpu_supports("ssse3")) return BgrToRgbShuffled;
#endif
    return BgrToRgb;
}

// Writes the picture as a binary PPM, RGB rows from the document's rows:
// 24-bit rows hold (blue, green, red), 8-bit rows palette indexes into the
// document's colour map. Rows gather in a block that goes out in one write.
class PpmWriter {
  public:
    explicit PpmWriter(std::FILE *out) : out_(out) {}

    // Rows [written, end) of the image; the header goes first.
    bool Rows(const ImageDocument *image, int32_t end) {
        if (!image->rows || image->width <= 0 || image->height <= 0) return false;
        if (!started_ && !Start(image)) return false;
        const size_t width = size_t(image->width), row = width * 3;
        for (; written_ < end && written_ < image->height; written_++) {
            if (filled_ + row + kSlack > capacity_ && !Flush()) return false;
            unsigned char *line = block_.get() + filled_;
            if (image->depth == 24 && image->planes.y) {
                JPEG_PlanesRow(image->planes, written_, line, true);
            } else if (image->depth == 24) {
                convert_(line, image->rows + size_t(written_) * row, width);
            } else {
                const uint8_t *in = image->rows + size_t(written_) * width;
                for (size_t x = 0; x < width; x++) std::memcpy(&line[3 * x], &palette_[in[x]], 4);
            }
            filled_ += row;
        }
        return true;
    }

    // Sends what was gathered so far.
    bool Flush() {
        const bool done = std::fwrite(block_.get(), 1, filled_, out_) == filled_;
        filled_ = 0;
        return done;
    }

    int32_t Written() const { return written_; }

  private:
    bool Start(const ImageDocument *image) {
        if (image->depth != 24) {
            if (!image->colour_map) return false;
            // Each entry as (red, green, blue) and a byte the next pixel
            // overwrites.
            for (int i = 0; i < 256; i++) {
                const XColor &c = image->colour_map[i];
                const unsigned char rgb[4] = {uint8_t(c.red >> 8), uint8_t(c.green >> 8),
                                              uint8_t(c.blue >> 8), 0};
                std::memcpy(&palette_[i], rgb, 4);
            }
        }
        // Up to 256 KB a write, used again for each: it stays in the cache,
        // and fresh memory costs a fault and a clearing per page, a write a
        // system call. Room for the header or a row and the bytes written
        // past it; nothing in it is read before it is written.
        const size_t row = size_t(image->width) * 3;
        capacity_ = std::max(row + kSlack,
                             std::min(row * size_t(image->height) + kSlack, size_t(256) << 10));
        capacity_ = std::max(capacity_, kHeaderRoom);
        block_.reset(new (std::nothrow) unsigned char[capacity_]);
        if (!block_) return false;
        filled_ = size_t(std::snprintf(reinterpret_cast<char *>(block_.get()), kHeaderRoom,
                                       "P6\n%d %d\n255\n", image->width, image->height));
        started_ = true;
        return true;
    }

    static constexpr size_t kHeaderRoom = 32;
    // What a row's conversion may write past it.
    static constexpr size_t kSlack = JPEG_ROW_SLACK;
    std::FILE *out_;
    void (*convert_)(uint8_t *, const uint8_t *, size_t) = ChooseBgrToRgb();
    bool started_ = false;
    int32_t written_ = 0;
    size_t filled_ = 0;
    uint32_t palette_[256] = {};
    std::unique_ptr<unsigned char[]> block_;
    size_t capacity_ = 0;
};

// Writes the rows the decode driver hands out behind the PPM header, each
// batch in one system call straight from the driver's buffer.
class RowsOut {
  public:
    explicit RowsOut(const JpegDecoder *decoder) : decoder_(decoder) {}

    static void Take(void *context, const uint8_t *const *rows, int first, int count) {
        static_cast<RowsOut *>(context)->Write(rows, first, count);
    }

    // The rows the data did not reach, as zeros: the browser shows such
    // rows as they were made. False when a write failed or nothing came.
    bool Finish() {
        const int height = decoder_->height;
        if (decoder_->width <= 0 || height <= 0) return false;
        if (next_ < height) {
            std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[decoder_->row_bytes]());
            if (!zeros) return false;
            const uint8_t *row = zeros.get();
            while (ok_ && next_ < height) Write(&row, next_, 1);
        }
        return ok_;
    }

  private:
    void Write(const uint8_t *const *rows, int first, int count) {
        if (!ok_) return;
        if (first != next_ || count > kMaxRows) {
            ok_ = false;
            return;
        }
        iovec pieces[kMaxRows + 1];
        int n = 0;
        char header[48];
        if (next_ == 0) {
            const int length = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n",
                                             decoder_->width, decoder_->height);
            pieces[n++] = iovec{header, size_t(length)};
        }
        for (int i = 0; i < count; i++)
            pieces[n++] = iovec{const_cast<uint8_t *>(rows[i]), decoder_->row_bytes};
        ok_ = WriteAll(pieces, n);
        next_ = first + count;
    }

    // writev until every byte went out.
    static bool WriteAll(iovec *pieces, int n) {
        while (n > 0) {
            const ssize_t sent = writev(STDOUT_FILENO, pieces, n);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            size_t left = size_t(sent);
            while (n > 0 && left >= pieces->iov_len) {
                left -= pieces->iov_len;
                pieces++;
                n--;
            }
            if (n > 0) {
                pieces->iov_base = static_cast<char *>(pieces->iov_base) + left;
                pieces->iov_len -= left;
            }
        }
        return true;
    }

    // The decode driver hands out at most a scanline buffer of 8 rows.
    static constexpr int kMaxRows = 8;
    const JpegDecoder *decoder_;
    int next_ = 0;
    bool ok_ = true;
};

// True for a JPEG coded in one sequential scan, whose rows are final as
// soon as they are decoded.
bool SequentialJpeg(std::string_view data) {
    size_t at = 2;
    while (at + 4 <= data.size() && uint8_t(data[at]) == 0xFF) {
        const uint8_t marker = uint8_t(data[at + 1]);
        if (marker == 0xC0 || marker == 0xC1) return true;
        if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return false;
        at += 2 + (size_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]));
    }
    return false;
}

// Reads a file in network blocks: 64 KB at a time into one buffer that is
// used again and again, as the network's buffers are (fresh memory costs a
// fault and a clearing per page, a mapping of the whole file a fault or a
// page-table fill per page on first touch, and each read a system call).
class BlockReader {
  public:
    BlockReader(int fd, size_t block)
        : fd_(fd),
          block_(block),
          size_(block * std::max(size_t(1), (size_t(64) << 10) / block)),
          buffer_(new (std::nothrow) char[size_]) {}

    bool Allocated() const { return buffer_ != nullptr; }

    // Fills the buffer from the file: false at its end or on an error.
    bool Fill() {
        offset_ += size_t(filled_ > 0 ? filled_ : 0);
        size_t got = 0;
        while (got < size_) {
            const ssize_t n = read(fd_, buffer_.get() + got, size_ - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                filled_ = -1;
                return false;
            }
            if (n == 0) break;
            got += size_t(n);
        }
        filled_ = ssize_t(got);
        return filled_ > 0;
    }

    std::string_view Filled() const {
        return std::string_view(buffer_.get(), filled_ > 0 ? size_t(filled_) : 0);
    }

    // Hands each block of what was filled to `take` (data, length, offset).
    template <typename Take>
    void Blocks(Take &&take) const {
        const std::string_view data = Filled();
        for (size_t at = 0; at < data.size(); at += block_)
            take(data.data() + at, std::min(block_, data.size() - at), offset_ + at);
    }

    bool Failed() const { return filled_ < 0; }

  private:
    int fd_;
    size_t block_, size_;
    std::unique_ptr<char[]> buffer_;
    ssize_t filled_ = 0;
    size_t offset_ = 0;
};

// A JPEG through the decode driver, its rows written as they are decoded.
// The driver's last state stands as the data sink's would at its end:
// rows being read, finishing or done make a complete picture.
bool StreamJpeg(BlockReader &reader) {
    auto *d = static_cast<JpegDecoder *>(MEM_Calloc(1, sizeof(JpegDecoder)));
    if (!d) return false;
    RowsOut out(d);
    d->initial_size = JPEG_INITIAL_SIZE;
    d->gather = JPEG_GATHER_SIZE;
    d->colour_mode = JPEG_MODE_24BIT;
    d->rows_out = RowsOut::Take;
    d->rows_out_context = &out;
    int state = JPEG_Decode(nullptr, 0, d);
    do {
        reader.Blocks([&](const char *data, size_t length, size_t) {
            if (state != -1)
                state = JPEG_Decode(reinterpret_cast<const uint8_t *>(data), length, d);
        });
    } while (state != -1 && reader.Fill());
    d->end_of_data = 1;
    if (state != -1 && state != JPEG_STATE_DONE) state = JPEG_Decode(nullptr, 0, d);
    const bool complete =
        !reader.Failed() &&
        (state == JPEG_STATE_ROWS || state == JPEG_STATE_FINISH || state == JPEG_STATE_DONE);
    const bool written = complete && out.Finish();
    JPEG_FreeDecoder(d);
    MEM_Free(d);
    return written;
}

// A picture through its data sink into a document, as in the browser.
bool DecodeWhole(BlockReader &reader, const API_Stream *sink) {
    static const API_System system = {TrueColour, nullptr, nullptr, nullptr, nullptr, nullptr};
    IMAGE_SetSystemServices(&system);
    IMAGE_SetDefaults();

    static const API_Request services = {nullptr, nullptr, nullptr, nullptr, Ready,  Visited,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
    void *document = nullptr;
    void *instance = nullptr;
    if (sink->Create(&document, &services, &instance) != 1) return false;
    sink->Begin(instance, nullptr, nullptr, 0, nullptr, nullptr);
    // The writer hands out whole blocks: each goes out in one system call.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The rows of a sequential JPEG are written out as they are decoded,
    // while they are fresh in the cache; any other picture once it is whole,
    // since later passes rewrite rows.
    PpmWriter writer(stdout);
    const bool stream = sink == &JPEG_StreamTable && SequentialJpeg(reader.Filled());
    bool written = true;
    do {
        reader.Blocks([&](const char *data, size_t length, size_t offset) {
            Buffer piece{};
            piece.read_pos = const_cast<char *>(data);
            piece.length = int(length);
            int hold;
            sink->Write(instance, int32_t(offset), &piece, &hold);
            if (stream && document && written) {
                const ImageDocument *shown = IMAGE_DocumentOf(document);
                // Rows before the last one reported are decoded for certain.
                if (shown && shown->rows_ready > writer.Written())
                    written = writer.Rows(shown, shown->rows_ready);
            }
        });
    } while (reader.Fill());
    int hold;
    sink->End(instance, reader.Failed() ? RC_FAIL : 1, &hold);
    ImageDocument *image = document ? IMAGE_DocumentOf(document) : nullptr;
    written = image && image->state == IMAGE_STATE_COMPLETE && written &&
              writer.Rows(image, image->height) && writer.Flush();
    if (document) IMAGE_DocumentTable.Destroy(document);
    return written;
}

}  // namespace

int main(int argc, char **argv) {
    size_t block = 4096;
    bool whole = false;
    const char *name = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc) block = size_t(std::atol(argv[++i]));
        else if (std::strcmp(argv[i], "-s") == 0) IMAGE_UseLargePages(false);
        else if (std::strcmp(argv[i], "-w") == 0) whole = true;
        else if (!name) name = argv[i];
        else return Usage();
    }
    if (!name || block == 0) return Usage();
    const int fd = open(name, O_RDONLY);
    if (fd < 0) {
        std::perror(name);
        return 1;
    }
    BlockReader reader(fd, block);
    if (!reader.Allocated()) {
        std::fprintf(stderr, "imagedecode: out of memory\n");
        close(fd);
        return 1;
    }
    if (!reader.Fill()) {
        std::fprintf(stderr, "imagedecode: %s cannot be read\n", name);
        close(fd);
        return 1;
    }
    const std::string_view head = reader.Filled();
    const bool gif = head.compare(0, 3, "GIF") == 0;
    const bool jpeg = head.size() > 2 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8;
    if (!gif && !jpeg) {
        std::fprintf(stderr, "imagedecode: %s is neither GIF nor JPEG\n", name);
        close(fd);
        return 1;
    }
    const bool written =
        jpeg && !whole ? StreamJpeg(reader)
                       : DecodeWhole(reader, gif ? &GIF_StreamTable.stream : &JPEG_StreamTable);
    close(fd);
    if (!written) {
        std::fprintf(stderr, "imagedecode: %s could not be decoded\n", name);
        return 1;
    }
    return 0;
}
