// Toolkit core: the memory, string and time wrappers every toolkit file uses,
// calendar dates, the three layers of result codes and the reporting of
// failures to a caller's log handler.
//
// Result codes come in three layers. The public layer (certificates, names,
// messages, the digest object) answers toolkit codes 256-323; the algorithm
// layer (algorithm and key objects, methods) answers 512-545; the algorithm
// implementations (big numbers, RSA, digests, ciphers) answer small codes.
// Each layer maps the codes of the one below with TK_MapImplementationError
// and TK_MapError at its boundary. 0 is success everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// A byte string crossing a toolkit interface: keys, parameters, DER data and
// unsigned big-endian integers. Who owns the bytes is said at each use.
struct TK_Item {
    unsigned char *data;
    unsigned int len;
};

// Receives the failures of an operation. callback(context, level, code, user):
// context names the failed step in lower-case words, level is 0 for an error
// and 1 for a warning, code is the precise (mapped) status.
typedef void (*TK_LogCallback)(const char *context, int level, int code, void *user);
struct TK_LogHandler {
    TK_LogCallback callback;
    void *user;
};

// Polled by long operations; a non-zero answer asks them to stop, which they
// report as implementation code 1 (finally 267 "Operation cancelled").
typedef int (*TK_SurrenderCallback)(void *user);
struct TK_Surrender {
    TK_SurrenderCallback callback;
    void *user;
};

// A calendar date in UTC, fields in this order.
struct TK_Date {
    int32_t month;   // 1-12
    int32_t day;     // 1-31
    int32_t year;    // full year, such as 1996
    int32_t hour;    // 0-23
    int32_t minute;  // 0-59
    int32_t second;  // 0-59
};

// Seconds since 1970-01-01 00:00:00 UTC.
typedef uint32_t TK_Time;

// Toolkit codes of the public layer (texts in TK_ErrorText).
enum {
    TK_E_MEMORY = 256,
    TK_E_CERT_SIGNATURE = 257,
    TK_E_ATTRIBUTES_OBJ = 258,
    TK_E_ATTR_VALUES = 259,
    TK_E_ATTR_NOT_FOUND = 260,
    TK_E_ATTR_VALUE_TAG = 261,
    TK_E_ATTR_TYPE = 262,
    TK_E_ATTR_VALUE = 263,
    TK_E_ATTR_VALUE_LEN = 264,
    TK_E_PEM_BEGIN = 265,
    TK_E_BER_ENCODING = 266,
    TK_E_CANCEL = 267,
    TK_E_CHAIN = 268,
    TK_E_CERT_ENCODING = 269,
    TK_E_CERT_OBJ = 270,
    TK_E_CO_SET = 271,
    TK_E_CRL_ENCODING = 272,
    TK_E_CRL_OBJ = 273,
    TK_E_DATA = 274,
    TK_E_DATABASE = 275,
    TK_E_DATA_ALG_UNSUPPORTED = 276,
    TK_E_DATA_ALG_UNKNOWN = 277,
    TK_E_DIGEST_OBJ = 278,
    TK_E_ENHANCED_TEXT_IO = 279,
    TK_E_END_OF_STREAM = 280,
    TK_E_EVEN_EXPONENT = 281,
    TK_E_EXPONENT_LEN = 282,
    TK_E_HARDWARE = 283,
    TK_E_HEADER_SYNTAX = 284,
    TK_E_INDEX = 285,
    TK_E_INPUT_LEN = 286,
    TK_E_INPUT_IO = 287,
    TK_E_IO = 288,
    TK_E_LIST_OBJ = 289,
    TK_E_MEMORY_OBJ = 290,
    TK_E_MESSAGE_SIGNATURE = 291,
    TK_E_ME_SET = 292,
    TK_E_DIGEST_ALG_UNSUPPORTED = 293,
    TK_E_DIGEST_ALG_UNKNOWN = 294,
    TK_E_MODULUS_LEN = 295,
    TK_E_NAME_OBJ = 296,
    TK_E_NOT_SEEDED = 297,
    TK_E_NOT_FOUND = 298,
    TK_E_NOT_RECIPIENT = 299,
    TK_E_NOT_SUPPORTED = 300,
    TK_E_OUTPUT_LEN = 301,
    TK_E_OUTPUT_IO = 302,
    TK_E_OVER_32K = 303,
    TK_E_PARAMETER = 304,
    TK_E_PASSWORD = 305,
    TK_E_PBE_ALG_UNSUPPORTED = 306,
    TK_E_PBE_ALG_UNKNOWN = 307,
    TK_E_PKCS_INPUT_IO = 308,
    TK_E_PKCS_OUTPUT_IO = 309,
    TK_E_PKCS_IO = 310,
    TK_E_PRIVATE_KEY = 311,
    TK_E_PROCESS_TYPE = 312,
    TK_E_PROTECTED_DATA = 313,
    TK_E_PUBLIC_KEY = 314,
    TK_E_RANDOM_OBJ = 315,
    TK_E_SIGNATURE_ALG_UNSUPPORTED = 316,
    TK_E_SIGNATURE_ALG_UNKNOWN = 317,
    TK_E_MESSAGE_TEXT = 318,
    TK_E_TEXT_IO = 319,
    TK_E_CONSTANT = 320,
    TK_E_MESSAGE_VERSION = 321,
    TK_E_YOU_SET = 322,
    TK_E_VALIDITY = 323,
};

// Algorithm-layer codes (TK_MapError turns them into toolkit codes).
enum {
    TK_AE_ALGORITHM_INFO_SET = 512,
    TK_AE_PARAMETER = 513,
    TK_AE_NOT_INITIALIZED = 514,
    TK_AE_NO_ALGORITHM_INFO = 515,
    TK_AE_ALGORITHM_OBJ = 516,
    TK_AE_METHOD_KIND = 517,
    TK_AE_MEMORY = 518,
    TK_AE_CANCEL = 519,
    TK_AE_FAILURE = 520,
    TK_AE_EVEN_EXPONENT = 521,
    TK_AE_EXPONENT_LEN = 522,
    TK_AE_HARDWARE = 523,
    TK_AE_ENCODING = 524,
    TK_AE_INPUT_LEN = 525,
    TK_AE_KEY_INFO_SET = 526,
    TK_AE_IMPL_13 = 527,
    TK_AE_IMPL_12 = 528,
    TK_AE_NO_KEY_INFO = 529,
    TK_AE_KEY_OBJ = 530,
    TK_AE_AI_TYPE = 531,
    TK_AE_UNUSED = 532,
    TK_AE_MODULUS_LEN = 533,
    TK_AE_IMPL_11 = 534,
    TK_AE_NOT_SUPPORTED = 535,
    TK_AE_OUTPUT_LEN = 536,
    TK_AE_OVER_32K = 537,
    TK_AE_RANDOM_NOT_INITIALIZED = 538,
    TK_AE_RANDOM_OBJ = 539,
    TK_AE_SIGNATURE = 540,
    TK_AE_AI_FORM = 541,
    TK_AE_KI_FORM = 542,
    TK_AE_NO_METHOD = 545,
};

// Implementation codes of the algorithm routines.
enum {
    TK_IE_CANCEL = 1,   // stopped by the surrender hook
    TK_IE_FAILURE = 2,  // a value does not fit, or another failure
    TK_IE_EVEN_EXPONENT = 3,
    TK_IE_EXPONENT_LEN = 4,
    TK_IE_ENCODING = 5,   // bad input data (block not below the modulus, MAC mismatch)
    TK_IE_INPUT_LEN = 6,  // partial block or wrong held count at Final
    TK_IE_MODULUS_LEN = 7,
    TK_IE_GENERATION = 8,     // no prime found, degenerate result
    TK_IE_NOT_SUPPORTED = 9,  // key or parameter length out of range
    TK_IE_OUTPUT_LEN = 10,
    TK_IE_STATE = 11,
    TK_IE_KEY_LEN = 12,
    TK_IE_KEY_ITEM = 13,
    TK_IE_ORDER = 14,
    TK_IE_PARAMETER = 15,
    TK_IE_MEMORY = 128,
};

// Memory and strings. Toolkit code (and the SSL client's key handling) use
// these, never the C library directly.
void TK_MemSet(void *block, int value, unsigned int len);           // len 0: no call
void TK_MemCopy(void *dst, const void *src, unsigned int len);      // len 0: no call
void TK_MemMove(void *dst, const void *src, unsigned int len);      // overlapping ranges
int TK_MemCompare(const void *a, const void *b, unsigned int len);  // len 0: 0, nothing read
// Size 0 allocates one byte; null when out of memory (nothing reported).
void *TK_Alloc(unsigned int size);
// Resizes by allocating a new block, copying, zeroing the old block and
// freeing it, so that key material never stays behind in freed memory.
// A null block is allocated as by TK_Alloc; size 0 becomes 1. When out of
// memory the old block is zeroed and freed and null returned.
void *TK_Realloc(void *block, unsigned int size);
void TK_Free(void *block);  // null is ignored
// Copies the string into dst, a buffer of `size` bytes: 0; TK_IE_OUTPUT_LEN
// with dst empty (when it has a byte) when the string and its NUL do not fit.
int TK_StrCopy(char *dst, const char *src, unsigned size);
int TK_StrCompare(const char *a, const char *b);
unsigned int TK_StrLength(const char *s);
void TK_GetTime(TK_Time *now);
// len bytes from the operating system's random source: 0, or 2 when it
// cannot give them.
int TK_SystemRandom(unsigned char *out, unsigned int len);

// Dates and codes.
TK_Date *TK_SecondsToDate(TK_Date *date, TK_Time seconds);
const char *TK_ErrorText(int code);            // null outside 256-323
int TK_MapError(int algorithm_code);           // algorithm-layer code -> toolkit code
int TK_MapImplementationError(int impl_code);  // implementation code -> algorithm-layer code

// Reporting. TK_Report returns 256, 267, 275 and 283 unchanged and silently;
// otherwise it logs the precise status under the caller's context (when a
// handler is given and the status differs from the code) and returns the
// caller's general code.
int TK_Report(const char *context, int status, int code, const TK_LogHandler *log);
// TK_Report of TK_MapError(status): for algorithm-layer results leaving that layer.
int TK_ReportMapped(const char *context, int status, int code, const TK_LogHandler *log);
// Logs a status as a warning and answers 0 so that the operation goes on; the
// four pass-through codes are returned unchanged.
int TK_Warn(const char *context, int status, const TK_LogHandler *log);

// 0 when the hook is null or its callback answers 0; else 1 (TK_IE_CANCEL).
int TK_CheckSurrender(const TK_Surrender *surrender);
