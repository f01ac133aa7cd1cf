// FTP directory listings of every server type, converted to HTML as they
// arrive in pieces of random size; listing lines read one by one too.
#include <cstdint>
#include <string>

#include "fuzz/listing_fuzz.h"
#include "protocols/ftplist.h"
#include "runtime/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kTypes[] = {"GENERIC", "MACHTEN",    "UNIX", "VMS",
                                         "CMS",     "DCTS",       "TCPC", "TOVIN_HALBER",
                                         "VARN",    "WINDOWS_NT", "other"};
    static const char *const kUrls[] = {"ftp://host/pub/dir/",
                                        "ftp://user:secret@host:2121/a%20b/;type=d", "ftp://host/",
                                        "ftp://h/x/y/z;type=a"};
    static const char *const kCommands[] = {nullptr, "NLST", "LIST", "CLST"};
    fuzz::Pieces pieces(data, size);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "X-URL", kUrls[pieces.Choose(4)], -1);
    if (const char *command = kCommands[pieces.Choose(4)])
        HDR_Add(&headers, "Ftp-Command", command, -1);
    HDR_Add(&headers, "FTP-Server-Type", kTypes[pieces.Choose(11)], -1);
    HDR_Add(&headers, "Content-Type", "application/x-ftp-list", -1);

    // Each line alone, as the converter's line readers see it.
    std::string text(pieces.data(), pieces.size());
    size_t start = 0;
    for (size_t line = 0; line < 64 && start <= text.size(); line++) {
        size_t end = text.find('\n', start);
        std::string one =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ListEntry entry{};
        FTPLIST_ParseLine(one.c_str(), &entry);
        FTPLIST_FreeEntry(&entry);
        ListEntry vms{};
        FTPLIST_ParseVmsLine(one.c_str(), &vms);
        FTPLIST_FreeEntry(&vms);
        MEM_Free(FTPLIST_FormatSize(one.c_str()));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    fuzz::Convert(&FTP2HTML_HandlerEntry, 14, &FTP2HTML_StreamApi, headers, pieces);
    HDR_Free(headers);
    return 0;
}
