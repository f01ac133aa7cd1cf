// Montgomery product and square of 16 words (1024-bit moduli: RSA-1024
// public operations, the halves of RSA-2048 private ones, 1024-bit groups)
// for processors with BMI2 and ADX, computing r = a b / 2^1024 mod m for
// a, b < m (a == b for the square).
//
// A row of 16 products would need a window of 17 accumulator words, more
// than there are registers, and rows through memory are bound by their
// carry chains through it. So the work is cut into rows of 8 products,
// each running two carry chains at once (low halves through CF with adcx,
// high halves through OF with adox) over a window of 9 words kept in
// registers; the code is unrolled, so the window moves by renaming:
//   1. T = a b as a times the low half of b plus a times the high half
//      (16 rows each), the halves added.
//   2. Two Montgomery steps of 512 bits: 8 rows clear the low 8 words of
//      what is left of T with multiples u_i of the low half of m (the u_i
//      are kept as U; the rows' upper words are added into T), then U times
//      the high half of m (8 rows) is added above them.
//   3. The upper half of T (below 2m) less m when it is not below m.
//
// The square forms T = a a from three products of halves instead of four
// (the low half times the high one counted twice) and goes on with the
// product's steps 2 and 3.
//
// Arguments as in the C products: r (may be a or b), a, b, m, minv (-m^-1
// mod 2^64), and 104 words of scratch that hold T (words 0..32), a times
// the high half of b (40..63), U (64..71), U times the high half of m
// (72..87) and T's upper half less m (88..103); the caller wipes the
// scratch with the rest of its workspace.
#include "crypto/algorithms/bn_wide.h"

#ifdef TK_BN_HAVE_MONT16_ADX

// Registers: rdx the multiplier, rax and r15 a product's low and high
// halves, r9 the scratch, rsi a (zero in the reduction rows), rbp b or m.
// The window is rbx rcx rdi r8 r10 r11 r12 r13 r14. The frame keeps r, m
// and minv at 0, 8 and 16(%rsp); the reduction rows take minv from xmm0,
// since a load from the frame waits on any store to the scratch whose
// address matches it in the low 12 bits, and there is one per row.
__asm__(TK_BN_ADX_FRAME_MACROS R"(
  .pushsection .text

  # One step of a row: dlo += low(rdx * src), dhi += high(rdx * src).
  .macro tk16_step src, dlo, dhi
  mulx \src, %rax, %r15
  adcx %rax, \dlo
  adox %r15, \dhi
  .endm

  # The first row of a product: q0..q8 = rdx * y; q0 is final and goes to
  # the scratch at off.
  .macro tk16_prod_first y, off, q0, q1, q2, q3, q4, q5, q6, q7, q8
  mulx 0(\y), \q0, \q1
  mulx 8(\y), %rax, \q2
  add %rax, \q1
  mulx 16(\y), %rax, \q3
  adc %rax, \q2
  mulx 24(\y), %rax, \q4
  adc %rax, \q3
  mulx 32(\y), %rax, \q5
  adc %rax, \q4
  mulx 40(\y), %rax, \q6
  adc %rax, \q5
  mulx 48(\y), %rax, \q7
  adc %rax, \q6
  mulx 56(\y), %rax, \q8
  adc %rax, \q7
  adc $0, \q8
  mov \q0, \off(%r9)
  .endm

  # A later row: q0..q8 += rdx * y, q8 starting at zero; q0 is then final.
  # The sum of the rows so far is below 2^(64 (row + 9)), so nothing
  # carries out of q8.
  .macro tk16_prod_row y, off, q0, q1, q2, q3, q4, q5, q6, q7, q8
  xor \q8, \q8
  tk16_step 0(\y), \q0, \q1
  tk16_step 8(\y), \q1, \q2
  tk16_step 16(\y), \q2, \q3
  tk16_step 24(\y), \q3, \q4
  tk16_step 32(\y), \q4, \q5
  tk16_step 40(\y), \q5, \q6
  tk16_step 48(\y), \q6, \q7
  tk16_step 56(\y), \q7, \q8
  adc $0, \q8
  mov \q0, \off(%r9)
  .endm

  # A reduction row over w0..w8 with the low half of m in rbp and zero in
  # rsi: u = w0 minv (kept in the scratch at uoff) times the half clears
  # w0, whose register then takes the carries out of w8 as the new top.
  .macro tk16_reduce_row uoff, w0, w1, w2, w3, w4, w5, w6, w7, w8
  mov \w0, %rdx
  movq %xmm0, %rax
  imul %rax, %rdx
  mov %rdx, \uoff(%r9)
  xor %eax, %eax
  tk16_step 0(%rbp), \w0, \w1
  tk16_step 8(%rbp), \w1, \w2
  tk16_step 16(%rbp), \w2, \w3
  tk16_step 24(%rbp), \w3, \w4
  tk16_step 32(%rbp), \w4, \w5
  tk16_step 40(%rbp), \w5, \w6
  tk16_step 48(%rbp), \w6, \w7
  tk16_step 56(%rbp), \w7, \w8
  adcx %rsi, \w8
  adox %rsi, \w0
  adcx %rsi, \w0
  .endm

  .p2align 5
  .globl TK_BNMontMul16Adx
  .hidden TK_BNMontMul16Adx
  .type TK_BNMontMul16Adx, @function
TK_BNMontMul16Adx:
  tk_adx_enter
  movq %r8, %xmm0
  mov %rdx, %rbp
  # T = a b: a times the low half of b, a times the high half, summed.
  mov 0(%rsi), %rdx
  tk16_prod_first %rbp, 0, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov 8(%rsi), %rdx
  tk16_prod_row %rbp, 8, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov 16(%rsi), %rdx
  tk16_prod_row %rbp, 16, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov 24(%rsi), %rdx
  tk16_prod_row %rbp, 24, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov 32(%rsi), %rdx
  tk16_prod_row %rbp, 32, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov 40(%rsi), %rdx
  tk16_prod_row %rbp, 40, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov 48(%rsi), %rdx
  tk16_prod_row %rbp, 48, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov 56(%rsi), %rdx
  tk16_prod_row %rbp, 56, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  mov 64(%rsi), %rdx
  tk16_prod_row %rbp, 64, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13
  mov 72(%rsi), %rdx
  tk16_prod_row %rbp, 72, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov 80(%rsi), %rdx
  tk16_prod_row %rbp, 80, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov 88(%rsi), %rdx
  tk16_prod_row %rbp, 88, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov 96(%rsi), %rdx
  tk16_prod_row %rbp, 96, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov 104(%rsi), %rdx
  tk16_prod_row %rbp, 104, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov 112(%rsi), %rdx
  tk16_prod_row %rbp, 112, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov 120(%rsi), %rdx
  tk16_prod_row %rbp, 120, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov %r13, 128(%r9)
  mov %r14, 136(%r9)
  mov %rbx, 144(%r9)
  mov %rcx, 152(%r9)
  mov %rdi, 160(%r9)
  mov %r8, 168(%r9)
  mov %r10, 176(%r9)
  mov %r11, 184(%r9)
  # a times the high half of b to words 40..63, then added above word 8.
  lea 64(%rbp), %rbp
  mov 0(%rsi), %rdx
  tk16_prod_first %rbp, 320, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov 8(%rsi), %rdx
  tk16_prod_row %rbp, 328, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov 16(%rsi), %rdx
  tk16_prod_row %rbp, 336, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov 24(%rsi), %rdx
  tk16_prod_row %rbp, 344, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov 32(%rsi), %rdx
  tk16_prod_row %rbp, 352, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov 40(%rsi), %rdx
  tk16_prod_row %rbp, 360, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov 48(%rsi), %rdx
  tk16_prod_row %rbp, 368, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov 56(%rsi), %rdx
  tk16_prod_row %rbp, 376, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  mov 64(%rsi), %rdx
  tk16_prod_row %rbp, 384, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13
  mov 72(%rsi), %rdx
  tk16_prod_row %rbp, 392, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov 80(%rsi), %rdx
  tk16_prod_row %rbp, 400, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov 88(%rsi), %rdx
  tk16_prod_row %rbp, 408, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov 96(%rsi), %rdx
  tk16_prod_row %rbp, 416, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov 104(%rsi), %rdx
  tk16_prod_row %rbp, 424, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov 112(%rsi), %rdx
  tk16_prod_row %rbp, 432, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov 120(%rsi), %rdx
  tk16_prod_row %rbp, 440, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov %r13, 448(%r9)
  mov %r14, 456(%r9)
  mov %rbx, 464(%r9)
  mov %rcx, 472(%r9)
  mov %rdi, 480(%r9)
  mov %r8, 488(%r9)
  mov %r10, 496(%r9)
  mov %r11, 504(%r9)
  movq $0, 192(%r9)
  movq $0, 200(%r9)
  movq $0, 208(%r9)
  movq $0, 216(%r9)
  movq $0, 224(%r9)
  movq $0, 232(%r9)
  movq $0, 240(%r9)
  movq $0, 248(%r9)
  movq $0, 256(%r9)
  mov 320(%r9), %rax
  add %rax, 64(%r9)
  mov 328(%r9), %rax
  adc %rax, 72(%r9)
  mov 336(%r9), %rax
  adc %rax, 80(%r9)
  mov 344(%r9), %rax
  adc %rax, 88(%r9)
  mov 352(%r9), %rax
  adc %rax, 96(%r9)
  mov 360(%r9), %rax
  adc %rax, 104(%r9)
  mov 368(%r9), %rax
  adc %rax, 112(%r9)
  mov 376(%r9), %rax
  adc %rax, 120(%r9)
  mov 384(%r9), %rax
  adc %rax, 128(%r9)
  mov 392(%r9), %rax
  adc %rax, 136(%r9)
  mov 400(%r9), %rax
  adc %rax, 144(%r9)
  mov 408(%r9), %rax
  adc %rax, 152(%r9)
  mov 416(%r9), %rax
  adc %rax, 160(%r9)
  mov 424(%r9), %rax
  adc %rax, 168(%r9)
  mov 432(%r9), %rax
  adc %rax, 176(%r9)
  mov 440(%r9), %rax
  adc %rax, 184(%r9)
  mov 448(%r9), %rax
  adc %rax, 192(%r9)
  mov 456(%r9), %rax
  adc %rax, 200(%r9)
  mov 464(%r9), %rax
  adc %rax, 208(%r9)
  mov 472(%r9), %rax
  adc %rax, 216(%r9)
  mov 480(%r9), %rax
  adc %rax, 224(%r9)
  mov 488(%r9), %rax
  adc %rax, 232(%r9)
  mov 496(%r9), %rax
  adc %rax, 240(%r9)
  mov 504(%r9), %rax
  adc %rax, 248(%r9)
  adcq $0, 256(%r9)
  # Two steps of 512 bits each.
.Ltk16_reduce:
  mov 8(%rsp), %rbp
  xor %esi, %esi
  # The first step: T's words 0..7 into the window.
  mov 0(%r9), %rbx
  mov 8(%r9), %rcx
  mov 16(%r9), %rdi
  mov 24(%r9), %r8
  mov 32(%r9), %r10
  mov 40(%r9), %r11
  mov 48(%r9), %r12
  mov 56(%r9), %r13
  xor %r14, %r14
  tk16_reduce_row 512, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  tk16_reduce_row 520, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  tk16_reduce_row 528, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  tk16_reduce_row 536, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  tk16_reduce_row 544, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  tk16_reduce_row 552, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  tk16_reduce_row 560, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  tk16_reduce_row 568, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  # The rows' upper words (9) into T above the step's eight.
  add %r14, 64(%r9)
  adc %rbx, 72(%r9)
  adc %rcx, 80(%r9)
  adc %rdi, 88(%r9)
  adc %r8, 96(%r9)
  adc %r10, 104(%r9)
  adc %r11, 112(%r9)
  adc %r12, 120(%r9)
  adc %r13, 128(%r9)
  adcq $0, 136(%r9)
  adcq $0, 144(%r9)
  adcq $0, 152(%r9)
  adcq $0, 160(%r9)
  adcq $0, 168(%r9)
  adcq $0, 176(%r9)
  adcq $0, 184(%r9)
  adcq $0, 192(%r9)
  adcq $0, 200(%r9)
  adcq $0, 208(%r9)
  adcq $0, 216(%r9)
  adcq $0, 224(%r9)
  adcq $0, 232(%r9)
  adcq $0, 240(%r9)
  adcq $0, 248(%r9)
  adcq $0, 256(%r9)
  # U times the high half of m to words 72..87, then added above.
  lea 512(%r9), %rsi
  lea 64(%rbp), %rbp
  mov 0(%rsi), %rdx
  tk16_prod_first %rbp, 576, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov 8(%rsi), %rdx
  tk16_prod_row %rbp, 584, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov 16(%rsi), %rdx
  tk16_prod_row %rbp, 592, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov 24(%rsi), %rdx
  tk16_prod_row %rbp, 600, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov 32(%rsi), %rdx
  tk16_prod_row %rbp, 608, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov 40(%rsi), %rdx
  tk16_prod_row %rbp, 616, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov 48(%rsi), %rdx
  tk16_prod_row %rbp, 624, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov 56(%rsi), %rdx
  tk16_prod_row %rbp, 632, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  mov %r14, 640(%r9)
  mov %rbx, 648(%r9)
  mov %rcx, 656(%r9)
  mov %rdi, 664(%r9)
  mov %r8, 672(%r9)
  mov %r10, 680(%r9)
  mov %r11, 688(%r9)
  mov %r12, 696(%r9)
  mov 8(%rsp), %rbp
  xor %esi, %esi
  mov 576(%r9), %rax
  add %rax, 64(%r9)
  mov 584(%r9), %rax
  adc %rax, 72(%r9)
  mov 592(%r9), %rax
  adc %rax, 80(%r9)
  mov 600(%r9), %rax
  adc %rax, 88(%r9)
  mov 608(%r9), %rax
  adc %rax, 96(%r9)
  mov 616(%r9), %rax
  adc %rax, 104(%r9)
  mov 624(%r9), %rax
  adc %rax, 112(%r9)
  mov 632(%r9), %rax
  adc %rax, 120(%r9)
  mov 640(%r9), %rax
  adc %rax, 128(%r9)
  mov 648(%r9), %rax
  adc %rax, 136(%r9)
  mov 656(%r9), %rax
  adc %rax, 144(%r9)
  mov 664(%r9), %rax
  adc %rax, 152(%r9)
  mov 672(%r9), %rax
  adc %rax, 160(%r9)
  mov 680(%r9), %rax
  adc %rax, 168(%r9)
  mov 688(%r9), %rax
  adc %rax, 176(%r9)
  mov 696(%r9), %rax
  adc %rax, 184(%r9)
  adcq $0, 192(%r9)
  adcq $0, 200(%r9)
  adcq $0, 208(%r9)
  adcq $0, 216(%r9)
  adcq $0, 224(%r9)
  adcq $0, 232(%r9)
  adcq $0, 240(%r9)
  adcq $0, 248(%r9)
  adcq $0, 256(%r9)
  # The second step: words 8..15 of what is left.
  mov 64(%r9), %rbx
  mov 72(%r9), %rcx
  mov 80(%r9), %rdi
  mov 88(%r9), %r8
  mov 96(%r9), %r10
  mov 104(%r9), %r11
  mov 112(%r9), %r12
  mov 120(%r9), %r13
  xor %r14, %r14
  tk16_reduce_row 512, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  tk16_reduce_row 520, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  tk16_reduce_row 528, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  tk16_reduce_row 536, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  tk16_reduce_row 544, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  tk16_reduce_row 552, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  tk16_reduce_row 560, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  tk16_reduce_row 568, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  # The rows' upper words (9) into T above the step's eight.
  add %r14, 128(%r9)
  adc %rbx, 136(%r9)
  adc %rcx, 144(%r9)
  adc %rdi, 152(%r9)
  adc %r8, 160(%r9)
  adc %r10, 168(%r9)
  adc %r11, 176(%r9)
  adc %r12, 184(%r9)
  adc %r13, 192(%r9)
  adcq $0, 200(%r9)
  adcq $0, 208(%r9)
  adcq $0, 216(%r9)
  adcq $0, 224(%r9)
  adcq $0, 232(%r9)
  adcq $0, 240(%r9)
  adcq $0, 248(%r9)
  adcq $0, 256(%r9)
  # U times the high half of m to words 72..87, then added above.
  lea 512(%r9), %rsi
  lea 64(%rbp), %rbp
  mov 0(%rsi), %rdx
  tk16_prod_first %rbp, 576, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov 8(%rsi), %rdx
  tk16_prod_row %rbp, 584, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov 16(%rsi), %rdx
  tk16_prod_row %rbp, 592, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov 24(%rsi), %rdx
  tk16_prod_row %rbp, 600, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov 32(%rsi), %rdx
  tk16_prod_row %rbp, 608, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov 40(%rsi), %rdx
  tk16_prod_row %rbp, 616, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov 48(%rsi), %rdx
  tk16_prod_row %rbp, 624, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov 56(%rsi), %rdx
  tk16_prod_row %rbp, 632, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  mov %r14, 640(%r9)
  mov %rbx, 648(%r9)
  mov %rcx, 656(%r9)
  mov %rdi, 664(%r9)
  mov %r8, 672(%r9)
  mov %r10, 680(%r9)
  mov %r11, 688(%r9)
  mov %r12, 696(%r9)
  mov 8(%rsp), %rbp
  xor %esi, %esi
  mov 576(%r9), %rax
  add %rax, 128(%r9)
  mov 584(%r9), %rax
  adc %rax, 136(%r9)
  mov 592(%r9), %rax
  adc %rax, 144(%r9)
  mov 600(%r9), %rax
  adc %rax, 152(%r9)
  mov 608(%r9), %rax
  adc %rax, 160(%r9)
  mov 616(%r9), %rax
  adc %rax, 168(%r9)
  mov 624(%r9), %rax
  adc %rax, 176(%r9)
  mov 632(%r9), %rax
  adc %rax, 184(%r9)
  mov 640(%r9), %rax
  adc %rax, 192(%r9)
  mov 648(%r9), %rax
  adc %rax, 200(%r9)
  mov 656(%r9), %rax
  adc %rax, 208(%r9)
  mov 664(%r9), %rax
  adc %rax, 216(%r9)
  mov 672(%r9), %rax
  adc %rax, 224(%r9)
  mov 680(%r9), %rax
  adc %rax, 232(%r9)
  mov 688(%r9), %rax
  adc %rax, 240(%r9)
  mov 696(%r9), %rax
  adc %rax, 248(%r9)
  adcq $0, 256(%r9)

  # R = T's words 16..32, below 2m: R - m to words 88..103.
  mov 8(%rsp), %rbp
  mov 128(%r9), %rax
  sub 0(%rbp), %rax
  mov %rax, 704(%r9)
  mov 136(%r9), %rax
  sbb 8(%rbp), %rax
  mov %rax, 712(%r9)
  mov 144(%r9), %rax
  sbb 16(%rbp), %rax
  mov %rax, 720(%r9)
  mov 152(%r9), %rax
  sbb 24(%rbp), %rax
  mov %rax, 728(%r9)
  mov 160(%r9), %rax
  sbb 32(%rbp), %rax
  mov %rax, 736(%r9)
  mov 168(%r9), %rax
  sbb 40(%rbp), %rax
  mov %rax, 744(%r9)
  mov 176(%r9), %rax
  sbb 48(%rbp), %rax
  mov %rax, 752(%r9)
  mov 184(%r9), %rax
  sbb 56(%rbp), %rax
  mov %rax, 760(%r9)
  mov 192(%r9), %rax
  sbb 64(%rbp), %rax
  mov %rax, 768(%r9)
  mov 200(%r9), %rax
  sbb 72(%rbp), %rax
  mov %rax, 776(%r9)
  mov 208(%r9), %rax
  sbb 80(%rbp), %rax
  mov %rax, 784(%r9)
  mov 216(%r9), %rax
  sbb 88(%rbp), %rax
  mov %rax, 792(%r9)
  mov 224(%r9), %rax
  sbb 96(%rbp), %rax
  mov %rax, 800(%r9)
  mov 232(%r9), %rax
  sbb 104(%rbp), %rax
  mov %rax, 808(%r9)
  mov 240(%r9), %rax
  sbb 112(%rbp), %rax
  mov %rax, 816(%r9)
  mov 248(%r9), %rax
  sbb 120(%rbp), %rax
  mov %rax, 824(%r9)
  # Borrows out only when R is below m: keep R.
  mov 256(%r9), %rax
  sbb $0, %rax
  mov 0(%rsp), %rdi
  mov 704(%r9), %rax
  cmovc 128(%r9), %rax
  mov %rax, 0(%rdi)
  mov 712(%r9), %rax
  cmovc 136(%r9), %rax
  mov %rax, 8(%rdi)
  mov 720(%r9), %rax
  cmovc 144(%r9), %rax
  mov %rax, 16(%rdi)
  mov 728(%r9), %rax
  cmovc 152(%r9), %rax
  mov %rax, 24(%rdi)
  mov 736(%r9), %rax
  cmovc 160(%r9), %rax
  mov %rax, 32(%rdi)
  mov 744(%r9), %rax
  cmovc 168(%r9), %rax
  mov %rax, 40(%rdi)
  mov 752(%r9), %rax
  cmovc 176(%r9), %rax
  mov %rax, 48(%rdi)
  mov 760(%r9), %rax
  cmovc 184(%r9), %rax
  mov %rax, 56(%rdi)
  mov 768(%r9), %rax
  cmovc 192(%r9), %rax
  mov %rax, 64(%rdi)
  mov 776(%r9), %rax
  cmovc 200(%r9), %rax
  mov %rax, 72(%rdi)
  mov 784(%r9), %rax
  cmovc 208(%r9), %rax
  mov %rax, 80(%rdi)
  mov 792(%r9), %rax
  cmovc 216(%r9), %rax
  mov %rax, 88(%rdi)
  mov 800(%r9), %rax
  cmovc 224(%r9), %rax
  mov %rax, 96(%rdi)
  mov 808(%r9), %rax
  cmovc 232(%r9), %rax
  mov %rax, 104(%rdi)
  mov 816(%r9), %rax
  cmovc 240(%r9), %rax
  mov %rax, 112(%rdi)
  mov 824(%r9), %rax
  cmovc 248(%r9), %rax
  mov %rax, 120(%rdi)
  tk_adx_leave
  .size TK_BNMontMul16Adx, .-TK_BNMontMul16Adx

  # One half of a squared: the eight words of a from byte aoff times the
  # eight that rbp points at, to the scratch from byte dst (16 words).
  .macro tk16_half_square aoff, dst
  mov \aoff+0(%rsi), %rdx
  tk16_prod_first %rbp, \dst+0, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov \aoff+8(%rsi), %rdx
  tk16_prod_row %rbp, \dst+8, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov \aoff+16(%rsi), %rdx
  tk16_prod_row %rbp, \dst+16, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov \aoff+24(%rsi), %rdx
  tk16_prod_row %rbp, \dst+24, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov \aoff+32(%rsi), %rdx
  tk16_prod_row %rbp, \dst+32, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov \aoff+40(%rsi), %rdx
  tk16_prod_row %rbp, \dst+40, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov \aoff+48(%rsi), %rdx
  tk16_prod_row %rbp, \dst+48, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov \aoff+56(%rsi), %rdx
  tk16_prod_row %rbp, \dst+56, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  mov %r14, \dst+64(%r9)
  mov %rbx, \dst+72(%r9)
  mov %rcx, \dst+80(%r9)
  mov %rdi, \dst+88(%r9)
  mov %r8, \dst+96(%r9)
  mov %r10, \dst+104(%r9)
  mov %r11, \dst+112(%r9)
  mov %r12, \dst+120(%r9)
  .endm

  .p2align 5
  .globl TK_BNMontSqr16Adx
  .hidden TK_BNMontSqr16Adx
  .type TK_BNMontSqr16Adx, @function
TK_BNMontSqr16Adx:
  tk_adx_enter
  movq %r8, %xmm0
  # T = a a from three products of halves: the low half squared to words
  # 0..15, the high half squared to words 16..31, and the low half times
  # the high (words 40..55) added twice above word 8.
  mov %rsi, %rbp
  tk16_half_square 0, 0
  lea 64(%rsi), %rbp
  tk16_half_square 64, 128
  tk16_half_square 0, 320
  movq $0, 256(%r9)
  .rept 2
  mov 320(%r9), %rax
  add %rax, 64(%r9)
  mov 328(%r9), %rax
  adc %rax, 72(%r9)
  mov 336(%r9), %rax
  adc %rax, 80(%r9)
  mov 344(%r9), %rax
  adc %rax, 88(%r9)
  mov 352(%r9), %rax
  adc %rax, 96(%r9)
  mov 360(%r9), %rax
  adc %rax, 104(%r9)
  mov 368(%r9), %rax
  adc %rax, 112(%r9)
  mov 376(%r9), %rax
  adc %rax, 120(%r9)
  mov 384(%r9), %rax
  adc %rax, 128(%r9)
  mov 392(%r9), %rax
  adc %rax, 136(%r9)
  mov 400(%r9), %rax
  adc %rax, 144(%r9)
  mov 408(%r9), %rax
  adc %rax, 152(%r9)
  mov 416(%r9), %rax
  adc %rax, 160(%r9)
  mov 424(%r9), %rax
  adc %rax, 168(%r9)
  mov 432(%r9), %rax
  adc %rax, 176(%r9)
  mov 440(%r9), %rax
  adc %rax, 184(%r9)
  adcq $0, 192(%r9)
  adcq $0, 200(%r9)
  adcq $0, 208(%r9)
  adcq $0, 216(%r9)
  adcq $0, 224(%r9)
  adcq $0, 232(%r9)
  adcq $0, 240(%r9)
  adcq $0, 248(%r9)
  adcq $0, 256(%r9)
  .endr
  # The Montgomery steps and the last subtraction are the product's.
  jmp .Ltk16_reduce
  .cfi_endproc
  .size TK_BNMontSqr16Adx, .-TK_BNMontSqr16Adx

  .popsection
)");

#endif
