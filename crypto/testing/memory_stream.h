// Text streams over memory for toolkit tests: lines written are kept as
// strings, lines read come from a list, bytes read and written go through
// one string (as a binary file would).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "crypto/messages/tk_text_stream.h"

namespace tk_test {

// Backs a TK_TextStream with a list of lines and a byte string in memory. The constructor fills
// base with callbacks that get this object back from the user pointer. Writes append to the same
// stores that reads walk through with next_line and next_byte, so written data can be read back,
// and Rewind sets both positions to the start. While fail_writes is set, both write callbacks
// answer 1 and store nothing.
struct MemoryStream {
    TK_TextStream base;
    std::vector<std::string> lines;  // written, or to be read
    size_t next_line = 0;
    std::string bytes;  // written, or to be read
    size_t next_byte = 0;
    bool fail_writes = false;

    MemoryStream() {
        base.ReadLine = [](char *buffer, unsigned size, void *user) {
            MemoryStream *s = static_cast<MemoryStream *>(user);
            if (s->next_line == s->lines.size()) return (int)TK_E_END_OF_STREAM;
            std::string &line = s->lines[s->next_line];
            // One byte of the buffer is kept for the closing zero. With size 5, the line "abcdefg"
            // gives "abcd" and is cut to "efg"; the next call gives "efg" and moves on.
            size_t n = line.size() < size - 1 ? line.size() : size - 1;
            memcpy(buffer, line.data(), n);
            buffer[n] = 0;
            if (n == line.size()) s->next_line++;
            else line.erase(0, n);  // longer lines come in parts, as fgets gives them
            return 0;
        };
        base.WriteLine = [](const char *text, void *user) {
            MemoryStream *s = static_cast<MemoryStream *>(user);
            if (s->fail_writes) return 1;
            s->lines.push_back(text);
            return 0;
        };
        base.ReadBytes = [](unsigned char *buffer, unsigned *count, unsigned max, void *user) {
            MemoryStream *s = static_cast<MemoryStream *>(user);
            *count = 0;
            if (s->next_byte == s->bytes.size()) return (int)TK_E_END_OF_STREAM;
            // A short read still succeeds; the end is reported by the next call, which finds no
            // bytes left.
            size_t n = std::min((size_t)max, s->bytes.size() - s->next_byte);
            memcpy(buffer, s->bytes.data() + s->next_byte, n);
            s->next_byte += n;
            *count = (unsigned)n;
            return 0;
        };
        base.Rewind = [](void *user) {
            MemoryStream *s = static_cast<MemoryStream *>(user);
            s->next_line = 0;
            s->next_byte = 0;
            return 0;
        };
        base.WriteBytes = [](const unsigned char *data, unsigned len, void *user) {
            MemoryStream *s = static_cast<MemoryStream *>(user);
            if (s->fail_writes) return 1;
            s->bytes.append(reinterpret_cast<const char *>(data), len);
            return 0;
        };
        // The callbacks reach the object through this address, so a copy would still work on the
        // original; hence the deleted copies.
        base.user = this;
    }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    std::string Text() const {
        std::string out;
        for (auto &l : lines) out += l + "\n";
        return out;
    }
    void SetText(const std::string &text) {
        lines.clear();
        // Blank lines inside the text are kept, but a final newline adds no empty entry:
        // "a\n\nb\n" gives "a", "" and "b".
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        next_line = 0;
    }
};

}  // namespace tk_test
