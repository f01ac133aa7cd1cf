// Content-type decision: the response's Content-Type header, the suffix of
// the request URL and content sniffers over the first block of data each
// give a weighted guess; the heaviest wins, and when that is not the
// header, the header list is rewritten so everything downstream sees the
// decided type.
#pragma once

struct Buffer;
struct HeaderList;
struct PtrVector;

// Looks at `length` bytes; answers a confidence from 0 to 1 and, through
// `type`, the MIME type recognised (a constant string) or NULL.
using SnifferFn = float (*)(const unsigned char *data, int length, const char **type);

// Builds the sniffer vector (start-up); 1, -3 out of memory.
int SNIFF_Initialize(void);
// Frees it (exit); 1.
int SNIFF_Terminate(void);
// The vector built by SNIFF_Initialize; NULL before or after.
PtrVector *SNIFF_Vector(void);

// Decides the type of a response from its first Buffer (its unread bytes,
// which stay unread) and the request URL. -2 for a NULL buffer or header
// pointer; 0 without a sniffer vector; else SNIFF_DecideType's answer.
int SNIFF_Response(Buffer *first, const char *url, HeaderList **headers);

// 1 when "Content-Type" was rewritten; 0 when the header stands or nothing
// could be decided. A failed rewrite leaves the list as it was (0).
int SNIFF_DecideType(PtrVector *sniffers, const unsigned char *data, int length, const char *url,
                     HeaderList **headers);

// The type of the URL's extension: the built-in table (any case), then the
// suffix registry. 1 with the type in `type` (capacity 100), 0 when none.
int SNIFF_SuffixType(const char *url, char *type);

// Every "Content-Type" header goes and one with the type takes the place of
// the first (or is appended when there was none). 1, or negative (the list
// as it was) when memory runs out.
int SNIFF_ReplaceContentType(const char *type, HeaderList **headers);

// The built-in sniffers, in vector order (exposed for tests).
float SNIFF_Gif(const unsigned char *data, int length, const char **type);
float SNIFF_Jpeg(const unsigned char *data, int length, const char **type);
float SNIFF_Aiff(const unsigned char *data, int length, const char **type);
float SNIFF_Aifc(const unsigned char *data, int length, const char **type);
float SNIFF_Snd(const unsigned char *data, int length, const char **type);
float SNIFF_Reserved(const unsigned char *data, int length, const char **type);
float SNIFF_Html(const unsigned char *data, int length, const char **type);
float SNIFF_BinHex(const unsigned char *data, int length, const char **type);
float SNIFF_Statistics(const unsigned char *data, int length, const char **type);
