// The cipher-block-chaining engine shared by the 8-byte block ciphers (DES,
// triple DES, DESX, RC2). It adds no padding: encryption refuses a partial
// block at Final, and decryption holds back the last block or two of what it
// has seen so that the method layer can find and strip padding at Final.
//
// Results are implementation codes: 0, 6 (partial block or wrong held count
// at Final), 10 (output room too small). A failing call changes nothing.
#pragma once

#include <cstdint>

// One 8-byte block through the cipher; out may be in.
typedef void (*TK_BlockFunction)(void *schedule, unsigned char *out, const unsigned char *in);

// Encrypts every whole block of hold + input; *out_len = that byte count.
int TK_CBCEncryptUpdate(void *schedule, unsigned char chain[8], unsigned char hold[16],
                        uint32_t *hold_count, TK_BlockFunction block, unsigned char *out,
                        unsigned int *out_len, unsigned int out_max, const unsigned char *in,
                        unsigned int in_len);
// 0 when nothing is held, else 6.
int TK_CBCEncryptFinal(uint32_t hold_count);
// Decrypts, always holding back the last 9-16 bytes seen (or up to 16 while
// no more than that has arrived).
int TK_CBCDecryptUpdate(void *schedule, unsigned char chain[8], unsigned char hold[16],
                        uint32_t *hold_count, TK_BlockFunction block, unsigned char *out,
                        unsigned int *out_len, unsigned int out_max, const unsigned char *in,
                        unsigned int in_len);
// Decrypts the 8 or 16 held bytes (0 held gives nothing; other counts 6).
int TK_CBCDecryptFinal(void *schedule, unsigned char chain[8], unsigned char hold[16],
                       uint32_t *hold_count, TK_BlockFunction block, unsigned char *out,
                       unsigned int *out_len, unsigned int out_max);
// One CBC decryption step: out = D(in) XOR chain; chain = in. out may be in.
void TK_CBCDecryptBlock(void *schedule, unsigned char chain[8], TK_BlockFunction block,
                        unsigned char *out, const unsigned char *in);
