// FTP listing to HTML: a 100,000-line UNIX "ls -l" listing fed to the
// FTP2HTML converter in 4096-byte blocks, as the FTP client feeds it, into a
// sink that drops the page; next to it in the same run, python3 turning the
// same listing into the same kind of table with its own string handling.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "protocols/ftplist.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "testing/tempdir.h"

namespace {

// Feeds one in-memory listing through the converter by hand: Create, Begin, one Write for each
// block, then End. kStage takes the place of the next consumer, and its Datasink hands out kDrop,
// which adds the length of each Buffer to g_pageBytes and releases it. The python3 row reads the
// same text from a file, and both rows are rated over the listing's size, not the page's.
constexpr int kLines = 100000;

// Built by the first call and returned by reference after that, so callers fetch it before their
// timed loop.
const std::string &Listing() {
    static std::string listing;
    if (listing.empty()) {
        static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char line[160];
        listing = "total 400000\r\n";
        for (int i = 0; i < kLines; i++) {
            // For i = 13 this gives "-rw-r--r-- 1 owner6 group 481 Feb 14 13:13 name file <13> &
            // more.txt". The name holds spaces, angle brackets and an ampersand, so a converter
            // has to keep it whole and escape it. Every tenth line is a directory.
            snprintf(line, sizeof line,
                     "%s 1 owner%d group %d %s %2d %02d:%02d %s file <%d> & more.txt\r\n",
                     i % 10 == 0 ? "drwxr-xr-x" : "-rw-r--r--", i % 7, i * 37 % 5000000,
                     kMonths[i % 12], 1 + i % 28, i % 24, i % 60, i % 10 == 0 ? "dir" : "name", i);
            listing += line;
        }
    }
    return listing;
}

long g_pageBytes = 0;

int Create(void *, const API_Request *, void **instance) {
    *instance = &g_pageBytes;
    return 1;
}
int Begin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) { return 1; }
// The length is read before the release, because the Buffer is no longer the sink's afterwards.
int Write(void *, int32_t, Buffer *b, int *) {
    g_pageBytes += BUF_Length(b);
    BUF_Release(b);
    return 1;
}
int WriteFile(void *, const char *, int *) { return RC_FAIL; }
int End(void *, int, int *) { return 1; }
const API_Stream kDrop = {Create, Begin, Write, WriteFile, End};

int Datasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
             const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kDrop;
    *instance = nullptr;
    return 1;
}
// Only the Datasink entry is filled in. The others are null, so this table serves only code that
// calls none of them.
const API_Request kStage = {Datasink, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr,  nullptr, nullptr, nullptr, nullptr};

void BM_Ftp2HtmlListing(benchmark::State &state) {
    const std::string &listing = Listing();
    BufferPool *pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    FTP2HTML_HandlerEntry.InitializeHandler(14, pool, nullptr, 0);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "X-URL", "ftp://127.0.0.1/pub/", -1);
    HDR_Add(&headers, "Ftp-Command", "LIST", -1);
    HDR_Add(&headers, "FTP-Server-Type", "UNIX", -1);
    for (auto _ : state) {
        // Reset for each conversion, so that page_bytes reports the size of one page and not a sum
        // over the iterations.
        g_pageBytes = 0;
        void *c = nullptr;
        FTP2HTML_StreamApi.Create(nullptr, &kStage, &c);
        // One header list serves as both header arguments and for all iterations, so it is freed
        // only after the loop.
        FTP2HTML_StreamApi.Begin(c, headers, headers, 0, nullptr, nullptr);
        for (size_t at = 0; at < listing.size(); at += 4096) {
            Buffer *b = BUFPOOL_Get(pool);
            // The last block carries what is left: 10,000 bytes would go as 4096, 4096 and 1808.
            BUF_Write(b, listing.data() + at,
                      int(listing.size() - at < 4096 ? listing.size() - at : 4096));
            int hold = 0;
            FTP2HTML_StreamApi.Write(c, 0, b, &hold);
        }
        int hold = 0;
        FTP2HTML_StreamApi.End(c, 1, &hold);
    }
    HDR_Free(headers);
    // The handler was given the pool when it was initialised, so it is shut down before the pool
    // is freed.
    FTP2HTML_HandlerEntry.TerminateHandler(14, 0);
    BUFPOOL_Free(pool);
    bench::CountBytes(state, listing.size());
    state.counters["page_bytes"] = double(g_pageBytes);
}
BENCHMARK(BM_Ftp2HtmlListing)->Unit(benchmark::kMillisecond);

// The same listing through python3: split, escape, one table row per line.
void BM_Python3Listing(benchmark::State &state) {
    static testsupport::TempDir dir("ostrel-bench");
    static const std::string input = dir.File("listing.txt");
    static const std::string script = dir.File("convert.py");
    static bool written = false;
    // The files are written on the first call only; the benchmark library may call this function
    // several times.
    if (!written) {
        FILE *f = fopen(input.c_str(), "wb");
        fwrite(Listing().data(), 1, Listing().size(), f);
        fclose(f);
        f = fopen(script.c_str(), "w");
        // Written with fputs, so the percent signs reach the script unchanged. Splitting at most
        // eight times leaves the whole name in f[8], spaces included; f[4] is the size and f[5:8]
        // the date. The [1:] drops the "total" line.
        fputs(
            "import sys, html, urllib.parse\n"
            "out = ['<HTML><BODY><TABLE>']\n"
            "for line in open(sys.argv[1], 'rb').read().decode('latin-1').splitlines()[1:]:\n"
            "    f = line.split(None, 8)\n"
            "    if len(f) < 9: continue\n"
            "    out.append('<TR><TD><A HREF=\"ftp://127.0.0.1/pub/%s\"> %s "
            "</A></TD><TD>%s</TD><TD>%s</TD>"
            "<TD>%s</TD></TR>' % (urllib.parse.quote(f[8]), html.escape(f[8]), f[4],\n"
            "        'Folder' if f[0][0] == 'd' else 'Document', html.escape(' '.join(f[5:8]))))\n"
            "out.append('</TABLE></BODY></HTML>')\n"
            "sys.stdout.write('\\n'.join(out))\n",
            f);
        fclose(f);
        written = true;
    }
    bench::TimeTool(state, "/usr/bin/python3",
                    "/usr/bin/python3 " + script + " " + input + " > /dev/null", Listing().size());
}
BENCHMARK(BM_Python3Listing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
