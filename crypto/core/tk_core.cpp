// Toolkit core: wrappers, dates, codes and reporting.
#include "crypto/core/tk_core.h"
#include "crypto/core/tk_testing.h"

#include <malloc.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Negative means no fault is armed; a value n of 0 or more is the number of allocations that still
// succeed before one is made to fail.
int g_fail_countdown = -1;

// True when the fault injection of the toolkit's tests claims this allocation.
bool TK_InjectedFailure() {
    // This test comes first so that the idle state is not counted down further.
    if (g_fail_countdown < 0) return false;
    // The post-decrement compares the old value, so the failing call also leaves -1 and disarms
    // the hook. With 2 armed, two allocations succeed (2 to 1, 1 to 0), the third fails (0 to -1)
    // and later ones succeed again.
    if (g_fail_countdown-- == 0) return true;
    return false;
}

// Usable size of a block from TK_Alloc: at least what was asked for, and
// every byte of it may have held key material.
size_t TK_BlockSize(void *block) { return malloc_usable_size(block); }

}  // namespace

// Skip 0 fails the very next allocation; every negative value is stored as -1 and turns the hook
// off.
void TK_TestFailAllocation(int skip) { g_fail_countdown = skip < 0 ? -1 : skip; }

void TK_MemSet(void *block, int value, unsigned int len) {
    if (len == 0) return;
    // Through a volatile function pointer so that wiping a block just before it
    // is freed is never optimised away.
    static void *(*volatile const set)(void *, int, size_t) = std::memset;
    set(block, value, len);
}

void TK_MemCopy(void *dst, const void *src, unsigned int len) {
    // The guard lets an empty item with a null data pointer through, since memcpy has undefined
    // behaviour on null pointers even for zero bytes.
    if (len) std::memcpy(dst, src, len);
}

void TK_MemMove(void *dst, const void *src, unsigned int len) {
    if (len) std::memmove(dst, src, len);
}

int TK_MemCompare(const void *a, const void *b, unsigned int len) {
    return len ? std::memcmp(a, b, len) : 0;
}

void *TK_Alloc(unsigned int size) {
    if (TK_InjectedFailure()) return nullptr;
    // malloc(0) may return null, so one byte is requested instead and null keeps the single
    // meaning of failure.
    return std::malloc(size ? size : 1);
}

void *TK_Realloc(void *block, unsigned int size) {
    // A null block has no usable size to ask for and nothing to copy or wipe.
    if (!block) return TK_Alloc(size);
    if (size == 0) size = 1;
    // Must be read while the block is still allocated. It can exceed what the caller asked for,
    // and the copy and the wipe below both work from it.
    size_t old_size = TK_BlockSize(block);
    void *fresh = TK_Alloc(size);
    // Copies the smaller of the two sizes: a block with 24 usable bytes resized to 32 copies 24,
    // resized to 8 copies 8. When growing, the bytes beyond the copied part are uninitialised.
    if (fresh) std::memcpy(fresh, block, old_size < size ? old_size : size);
    // Runs whether or not the new block was obtained, so the caller's old pointer is dead whatever
    // is returned. It calls memset through its own pointer because old_size is a size_t, while
    // TK_MemSet takes an unsigned int length.
    static void *(*volatile const set)(void *, int, size_t) = std::memset;
    set(block, 0, old_size);
    std::free(block);
    return fresh;
}

// Unlike TK_Realloc this does not wipe, so a caller holding key material clears the block first,
// as PrivateBERGet does.
void TK_Free(void *block) { std::free(block); }

int TK_StrCopy(char *dst, const char *src, unsigned size) {
    // With no buffer or a zero size there is not even a byte for the terminator, so nothing is
    // written.
    if (!dst || !size) return TK_IE_OUTPUT_LEN;
    const size_t length = std::strlen(src);
    // Equality is refused too because the NUL needs a byte of its own: with size 4, "abc" fits and
    // "abcd" does not. The text is never truncated.
    if (length >= size) {
        dst[0] = '\0';
        return TK_IE_OUTPUT_LEN;
    }
    std::memcpy(dst, src, length + 1);
    return 0;
}

int TK_StrCompare(const char *a, const char *b) {
    int c = std::strcmp(a, b);
    // strcmp promises only the sign of its answer; this reduces it to exactly -1, 0 or 1.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

unsigned int TK_StrLength(const char *s) { return (unsigned int)std::strlen(s); }

// The cast keeps the low 32 bits; being unsigned, the result is good until 2106-02-07 06:28:15
// UTC.
void TK_GetTime(TK_Time *now) { *now = (TK_Time)std::time(nullptr); }

// getrandom may deliver fewer bytes than requested, so the loop advances by what arrived until
// nothing is left. On failure the buffer may be partly filled and must not be used.
int TK_SystemRandom(unsigned char *out, unsigned int len) {
    while (len) {
        ssize_t got = getrandom(out, len, 0);
        if (got < 0) {
            // A signal that interrupts the call is no failure; the same request is simply
            // repeated.
            if (errno == EINTR) continue;
            return TK_IE_FAILURE;
        }
        out += got;
        len -= (unsigned int)got;
    }
    return 0;
}

// Month lengths, common year then leap year; entry 0 lets months index 1-12.
static const int kMonthDays[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Century years count only when divisible by 400: 2000 is a leap year, 2100 is not.
static int TK_IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Splits off the time of day, then walks whole years and whole months off the day count. For
// 68169600 there are 789 days; 1970 and 1971 take 365 each and leave 59, which is day 60 of 1972,
// and January's 31 leave February 29. The 32-bit range bounds the year loop to 136 steps.
TK_Date *TK_SecondsToDate(TK_Date *date, TK_Time seconds) {
    uint32_t days = seconds / 86400;
    date->hour = (int32_t)((seconds % 86400) / 3600);
    date->minute = (int32_t)((seconds % 3600) / 60);
    date->second = (int32_t)(seconds % 60);
    int year = 1970;
    for (;;) {
        uint32_t len = TK_IsLeap(year) ? 366 : 365;
        if (days < len) break;
        days -= len;
        year++;
    }
    const int *months = kMonthDays[TK_IsLeap(year)];
    // The remaining days count from 0 and calendar days from 1, hence the added one.
    int day = (int)days + 1, month = 1;
    // Stops by December at the latest, because the year loop left fewer days than the year has.
    while (day > months[month]) {
        day -= months[month];
        month++;
    }
    date->year = year;
    date->month = month;
    date->day = day;
    return date;
}

// Indexed by code minus TK_E_MEMORY, so the order must follow the enum of toolkit codes exactly.
static const char *const kErrorTexts[] = {
    "Insufficient memory",
    "Invalid signature on certificate or CRL",
    "Invalid attributes object",
    "Invalid number of values for attribute type",
    "Requested attribute not in attributes object",
    "Invalid attribute value tag",
    "Unknown attribute type",
    "Invalid attribute value",
    "Invalid attribute value length",
    "Could not find the beginning of the privacy enhanced message",
    "Invalid format for BER encoding",
    "Operation cancelled",
    "A certificate chain could not be constructed",
    "Invalid certificate encoding",
    "Invalid certificate object",
    "Invalid co set",
    "Invalid CRL encoding",
    "Invalid CRL object",
    "Generic data error",
    "Fatal database interface error",
    "Unsupported data encryption algorithm",
    "Unknown data encryption algorithm",
    "Invalid digest object",
    "Fatal I/O interface error in enhanced text stream",
    "End of stream",
    "Even exponent not permitted in public or private key",
    "Invalid exponent length in public or private key",
    "Cryptographic hardware error",
    "Syntax error in the encapsulated header of a privacy-enhanced message",
    "Index is out of range",
    "Invalid length for input data",
    "Fatal I/O interface error in input stream",
    "Fatal I/O interface error",
    "Invalid list object",
    "Invalid internal memory object",
    "Invalid signature on message",
    "Invalid me set",
    "Unsupported message digest algorithm",
    "Unknown message digest algorithm",
    "Invalid modulus length in public or private key",
    "Invalid name object",
    "Random object not seeded",
    "Certificate, private key or CRL was not found",
    "Recipient of incoming message not among potential recipients",
    "Unsupported operation was requested",
    "Invalid length for output data",
    "Fatal I/O interface error in output stream",
    "Data block exceeds 32,767 bytes",
    "Invalid parameter",
    "Invalid password for decrypting data",
    "Unsupported password-based encryption algorithm",
    "Unknown password-based encryption algorithm",
    "Fatal I/O interface error in PKCS input stream",
    "Fatal I/O interface error in PKCS output stream",
    "Fatal I/O interface error in PKCS stream",
    "Invalid private key format",
    "Invalid message process type",
    "Invalid encoding of protected data",
    "Invalid public key format",
    "Invalid random object",
    "Unsupported certificate or CRL signature algorithm",
    "Unknown certificate or CRL signature algorithm",
    "Invalid format for message text",
    "Fatal I/O interface error in text stream",
    "Argument expected to be a defined constant is invalid",
    "Invalid message version",
    "Invalid you set",
    "Invalid certificate validity",
};
// Codes 256 to 323 make 68 entries. This catches a missing or extra text, but not two that are
// swapped.
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 68, "one text per toolkit code");

const char *TK_ErrorText(int code) {
    if (code < TK_E_MEMORY || code > TK_E_VALIDITY) return nullptr;
    return kErrorTexts[code - TK_E_MEMORY];
}

// Meant for failures: 0 has no case of its own and would come out as TK_E_DATA.
int TK_MapError(int code) {
    // Codes already in the toolkit range are kept, so mapping a status twice does no harm.
    if (code >= 256 && code <= 511) return code;
    switch (code) {
    case TK_AE_NOT_INITIALIZED:
    case TK_AE_NO_ALGORITHM_INFO:
    case TK_AE_ALGORITHM_OBJ:
    case TK_AE_METHOD_KIND:
    case TK_AE_KEY_OBJ:
    case TK_AE_UNUSED:
        return TK_E_MEMORY_OBJ;
    case TK_AE_MEMORY:
        return TK_E_MEMORY;
    case TK_AE_CANCEL:
        return TK_E_CANCEL;
    case TK_AE_EVEN_EXPONENT:
        return TK_E_EVEN_EXPONENT;
    case TK_AE_EXPONENT_LEN:
        return TK_E_EXPONENT_LEN;
    case TK_AE_HARDWARE:
        return TK_E_HARDWARE;
    case TK_AE_ENCODING:
        return TK_E_BER_ENCODING;
    case TK_AE_INPUT_LEN:
        return TK_E_INPUT_LEN;
    case TK_AE_MODULUS_LEN:
        return TK_E_MODULUS_LEN;
    case TK_AE_NOT_SUPPORTED:
        return TK_E_NOT_SUPPORTED;
    case TK_AE_OUTPUT_LEN:
        return TK_E_OUTPUT_LEN;
    case TK_AE_OVER_32K:
        return TK_E_OVER_32K;
    case TK_AE_RANDOM_NOT_INITIALIZED:
    case TK_AE_RANDOM_OBJ:
        return TK_E_RANDOM_OBJ;
    case TK_AE_SIGNATURE:
        return TK_E_MESSAGE_SIGNATURE;
    // Takes in the algorithm codes without a case, such as TK_AE_PARAMETER and TK_AE_FAILURE, as
    // well as unassigned numbers.
    default:
        return TK_E_DATA;
    }
}

// As in TK_MapError, 0 is not treated as success; it falls to the default and becomes
// TK_AE_FAILURE.
int TK_MapImplementationError(int code) {
    switch (code) {
    case TK_IE_CANCEL:
        return TK_AE_CANCEL;
    case TK_IE_FAILURE:
        return TK_AE_FAILURE;
    case TK_IE_EVEN_EXPONENT:
        return TK_AE_EVEN_EXPONENT;
    case TK_IE_EXPONENT_LEN:
        return TK_AE_EXPONENT_LEN;
    case TK_IE_ENCODING:
        return TK_AE_ENCODING;
    case TK_IE_INPUT_LEN:
        return TK_AE_INPUT_LEN;
    case TK_IE_MODULUS_LEN:
        return TK_AE_MODULUS_LEN;
    case TK_IE_NOT_SUPPORTED:
        return TK_AE_NOT_SUPPORTED;
    case TK_IE_OUTPUT_LEN:
        return TK_AE_OUTPUT_LEN;
    // This code and the next two get algorithm codes that TK_MapError does not list, so at the
    // public layer they end as TK_E_DATA.
    case TK_IE_STATE:
        return TK_AE_IMPL_11;
    case TK_IE_KEY_LEN:
        return TK_AE_IMPL_12;
    case TK_IE_KEY_ITEM:
        return TK_AE_IMPL_13;
    case TK_IE_PARAMETER:
        return TK_AE_PARAMETER;
    case TK_IE_MEMORY:
        return TK_AE_MEMORY;
    // TK_IE_GENERATION and TK_IE_ORDER land here as well.
    default:
        return TK_AE_FAILURE;
    }
}

// The four codes that every reporting step passes up untouched.
static bool TK_PassesThrough(int status) {
    return status == TK_E_MEMORY || status == TK_E_CANCEL || status == TK_E_DATABASE ||
           status == TK_E_HARDWARE;
}

int TK_Report(const char *context, int status, int code, const TK_LogHandler *log) {
    // Tested before anything else, so these codes win over the caller's general code and reach the
    // top without a log entry at each level.
    if (TK_PassesThrough(status)) return status;
    if (log && log->callback && status != code) log->callback(context, 0, status, log->user);
    return code;
}

int TK_ReportMapped(const char *context, int status, int code, const TK_LogHandler *log) {
    // The pass-through test sees the mapped value: 518 becomes 256 and is returned even when the
    // caller's code is 270.
    return TK_Report(context, TK_MapError(status), code, log);
}

int TK_Warn(const char *context, int status, const TK_LogHandler *log) {
    if (TK_PassesThrough(status)) return status;
    // There is no general code to compare with here, so any status that does not pass through is
    // logged, 0 included; call it only when a step has failed.
    if (log && log->callback) log->callback(context, 1, status, log->user);
    return 0;
}

int TK_CheckSurrender(const TK_Surrender *surrender) {
    if (!surrender || !surrender->callback) return 0;
    // Any non-zero answer becomes implementation code 1, which the two mapping functions turn into
    // 519 and then 267.
    return surrender->callback(surrender->user) ? TK_IE_CANCEL : 0;
}
