// Montgomery product and square of 8 words (512-bit moduli: the halves of an
// RSA-1024 private operation) for processors with BMI2 and ADX. Every row of
// products runs two carry chains at once (low halves through CF with adcx,
// high halves through OF with adox) over a window of accumulator words kept
// in registers; the code is unrolled, so the window moves by renaming.
//
// Both compute r = a b / 2^512 mod m (a == b for the square) for a, b < m:
// the 16-word product T, then the Montgomery reduction of its low half,
// (T_lo + U m) / 2^512 with U = -T_lo m^-1 mod 2^512, plus its high half,
// and one conditional subtraction, since the sum is below 2m.
//
// Arguments as in the C products: r (may be a or b), a, b, m, minv (-m^-1 mod
// 2^64), and 16 words of scratch that hold the product's words; the caller
// wipes the scratch with the rest of its workspace.
#include "crypto/algorithms/bn_wide.h"

#ifdef TK_BN_HAVE_MONT8_ADX

// Registers: rdx the multiplier, rax and r15 a product's low and high
// halves, r9 the scratch. The product's window is nine registers, the
// reduction's eight: rbx rcx rdi r8 r10 r11 r12 r13 (r14 too in the product).
// The frame keeps r, m and minv at 0, 8 and 16(%rsp).
__asm__(TK_BN_ADX_FRAME_MACROS R"(
  .pushsection .text

  .macro tkb8_step src, dlo, dhi
  mulx \src, %rax, %r15
  adcx %rax, \dlo
  adox %r15, \dhi
  .endm

  # The first row of the product: q0..q8 = rdx * b.
  .macro tkb8_mul_first b, q0, q1, q2, q3, q4, q5, q6, q7, q8
  mulx 0(\b), \q0, \q1
  mulx 8(\b), %rax, \q2
  add %rax, \q1
  mulx 16(\b), %rax, \q3
  adc %rax, \q2
  mulx 24(\b), %rax, \q4
  adc %rax, \q3
  mulx 32(\b), %rax, \q5
  adc %rax, \q4
  mulx 40(\b), %rax, \q6
  adc %rax, \q5
  mulx 48(\b), %rax, \q7
  adc %rax, \q6
  mulx 56(\b), %rax, \q8
  adc %rax, \q7
  adc $0, \q8
  mov \q0, 0(%r9)
  .endm

  # A later row: q0..q8 += rdx * b, q8 starting at zero; q0 is then final
  # and goes to the scratch at off. The sum of the rows so far is below
  # 2^(64 (row + 9)), so nothing carries out of q8.
  .macro tkb8_mul_row b, off, q0, q1, q2, q3, q4, q5, q6, q7, q8
  xor \q8, \q8
  tkb8_step 0(\b), \q0, \q1
  tkb8_step 8(\b), \q1, \q2
  tkb8_step 16(\b), \q2, \q3
  tkb8_step 24(\b), \q3, \q4
  tkb8_step 32(\b), \q4, \q5
  tkb8_step 40(\b), \q5, \q6
  tkb8_step 48(\b), \q6, \q7
  tkb8_step 56(\b), \q7, \q8
  adc $0, \q8
  mov \q0, \off(%r9)
  .endm

  # A reduction row over r0..r7 with m in rsi and minv in rbp: adding u m
  # for u = r0 minv clears r0, whose register then takes the new top word.
  # The window (below 2^512) plus u m is below 2^576.
  .macro tkb8_reduce_row r0, r1, r2, r3, r4, r5, r6, r7
  mov \r0, %rdx
  imul %rbp, %rdx
  xor %eax, %eax
  tkb8_step 0(%rsi), \r0, \r1
  tkb8_step 8(%rsi), \r1, \r2
  tkb8_step 16(%rsi), \r2, \r3
  tkb8_step 24(%rsi), \r3, \r4
  tkb8_step 32(%rsi), \r4, \r5
  tkb8_step 40(%rsi), \r5, \r6
  tkb8_step 48(%rsi), \r6, \r7
  mulx 56(%rsi), %rax, %r15
  adcx %rax, \r7
  adox %r15, \r0
  adc $0, \r0
  .endm

  # T_lo in the eight registers, T_hi in scratch words 8..15: reduces,
  # adds T_hi, subtracts m once if the sum is not below it, and stores r.
  .macro tkb8_reduce_and_store
  mov 8(%rsp), %rsi
  mov 16(%rsp), %rbp
  tkb8_reduce_row %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13
  tkb8_reduce_row %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %rbx
  tkb8_reduce_row %rdi, %r8, %r10, %r11, %r12, %r13, %rbx, %rcx
  tkb8_reduce_row %r8, %r10, %r11, %r12, %r13, %rbx, %rcx, %rdi
  tkb8_reduce_row %r10, %r11, %r12, %r13, %rbx, %rcx, %rdi, %r8
  tkb8_reduce_row %r11, %r12, %r13, %rbx, %rcx, %rdi, %r8, %r10
  tkb8_reduce_row %r12, %r13, %rbx, %rcx, %rdi, %r8, %r10, %r11
  tkb8_reduce_row %r13, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  add 64(%r9), %rbx
  adc 72(%r9), %rcx
  adc 80(%r9), %rdi
  adc 88(%r9), %r8
  adc 96(%r9), %r10
  adc 104(%r9), %r11
  adc 112(%r9), %r12
  adc 120(%r9), %r13
  mov $0, %eax
  adc $0, %rax
  mov 0(%rsp), %r14
  mov %rbx, 0(%r14)
  mov %rcx, 8(%r14)
  mov %rdi, 16(%r14)
  mov %r8, 24(%r14)
  mov %r10, 32(%r14)
  mov %r11, 40(%r14)
  mov %r12, 48(%r14)
  mov %r13, 56(%r14)
  sub 0(%rsi), %rbx
  sbb 8(%rsi), %rcx
  sbb 16(%rsi), %rdi
  sbb 24(%rsi), %r8
  sbb 32(%rsi), %r10
  sbb 40(%rsi), %r11
  sbb 48(%rsi), %r12
  sbb 56(%rsi), %r13
  # Borrows out only when the sum had no carry and was below m: keep it.
  sbb $0, %rax
  cmovc 0(%r14), %rbx
  cmovc 8(%r14), %rcx
  cmovc 16(%r14), %rdi
  cmovc 24(%r14), %r8
  cmovc 32(%r14), %r10
  cmovc 40(%r14), %r11
  cmovc 48(%r14), %r12
  cmovc 56(%r14), %r13
  mov %rbx, 0(%r14)
  mov %rcx, 8(%r14)
  mov %rdi, 16(%r14)
  mov %r8, 24(%r14)
  mov %r10, 32(%r14)
  mov %r11, 40(%r14)
  mov %r12, 48(%r14)
  mov %r13, 56(%r14)
  .endm

  .p2align 5
  .globl TK_BNMontMul8Adx
  .hidden TK_BNMontMul8Adx
  .type TK_BNMontMul8Adx, @function
TK_BNMontMul8Adx:
  tk_adx_enter
  mov %rdx, %rbp
  # Product words 0..7 go to the scratch as each row completes.
  mov 0(%rsi), %rdx
  tkb8_mul_first %rbp, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14
  mov 8(%rsi), %rdx
  tkb8_mul_row %rbp, 8, %rcx, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx
  mov 16(%rsi), %rdx
  tkb8_mul_row %rbp, 16, %rdi, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx
  mov 24(%rsi), %rdx
  tkb8_mul_row %rbp, 24, %r8, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi
  mov 32(%rsi), %rdx
  tkb8_mul_row %rbp, 32, %r10, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8
  mov 40(%rsi), %rdx
  tkb8_mul_row %rbp, 40, %r11, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10
  mov 48(%rsi), %rdx
  tkb8_mul_row %rbp, 48, %r12, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11
  mov 56(%rsi), %rdx
  tkb8_mul_row %rbp, 56, %r13, %r14, %rbx, %rcx, %rdi, %r8, %r10, %r11, %r12
  # Words 8..15 (r14 rbx rcx rdi r8 r10 r11 r12) to the scratch; word 7 is
  # already in r13, where the reduction wants it; reload words 0..6.
  mov %r14, 64(%r9)
  mov %rbx, 72(%r9)
  mov %rcx, 80(%r9)
  mov %rdi, 88(%r9)
  mov %r8, 96(%r9)
  mov %r10, 104(%r9)
  mov %r11, 112(%r9)
  mov %r12, 120(%r9)
  mov 0(%r9), %rbx
  mov 8(%r9), %rcx
  mov 16(%r9), %rdi
  mov 24(%r9), %r8
  mov 32(%r9), %r10
  mov 40(%r9), %r11
  mov 48(%r9), %r12
  tkb8_reduce_and_store
  tk_adx_leave
  .size TK_BNMontMul8Adx, .-TK_BNMontMul8Adx

  # Word k of the square, from the cross product's word k in the scratch
  # (doubled through the CF chain) and a square's half (through OF).
  .macro tkb8_sqr_word off, half, dst
  mov \off(%r9), \dst
  adcx \dst, \dst
  adox \half, \dst
  .endm

  .macro tkb8_sqr_word_out off, half
  tkb8_sqr_word \off, \half, %r14
  mov %r14, \off(%r9)
  .endm

  .p2align 5
  .globl TK_BNMontSqr8Adx
  .hidden TK_BNMontSqr8Adx
  .type TK_BNMontSqr8Adx, @function
TK_BNMontSqr8Adx:
  tk_adx_enter
  # Cross products a_i a_j (i < j) into words 1..14: word p lives in the
  # register of p mod 8 (rbx rcx rdi r8 r10 r11 r12 r13) and goes to the
  # scratch once no later row reaches it.
  mov 0(%rsi), %rdx
  mulx 8(%rsi), %rcx, %rdi
  mulx 16(%rsi), %rax, %r8
  add %rax, %rdi
  mulx 24(%rsi), %rax, %r10
  adc %rax, %r8
  mulx 32(%rsi), %rax, %r11
  adc %rax, %r10
  mulx 40(%rsi), %rax, %r12
  adc %rax, %r11
  mulx 48(%rsi), %rax, %r13
  adc %rax, %r12
  mulx 56(%rsi), %rax, %rbx
  adc %rax, %r13
  adc $0, %rbx
  mov %rcx, 8(%r9)
  mov %rdi, 16(%r9)

  mov 8(%rsi), %rdx
  xor %rcx, %rcx
  tkb8_step 16(%rsi), %r8, %r10
  tkb8_step 24(%rsi), %r10, %r11
  tkb8_step 32(%rsi), %r11, %r12
  tkb8_step 40(%rsi), %r12, %r13
  tkb8_step 48(%rsi), %r13, %rbx
  tkb8_step 56(%rsi), %rbx, %rcx
  adc $0, %rcx
  mov %r8, 24(%r9)
  mov %r10, 32(%r9)

  mov 16(%rsi), %rdx
  xor %rdi, %rdi
  tkb8_step 24(%rsi), %r11, %r12
  tkb8_step 32(%rsi), %r12, %r13
  tkb8_step 40(%rsi), %r13, %rbx
  tkb8_step 48(%rsi), %rbx, %rcx
  tkb8_step 56(%rsi), %rcx, %rdi
  adc $0, %rdi
  mov %r11, 40(%r9)
  mov %r12, 48(%r9)

  mov 24(%rsi), %rdx
  xor %r8, %r8
  tkb8_step 32(%rsi), %r13, %rbx
  tkb8_step 40(%rsi), %rbx, %rcx
  tkb8_step 48(%rsi), %rcx, %rdi
  tkb8_step 56(%rsi), %rdi, %r8
  adc $0, %r8
  mov %r13, 56(%r9)
  mov %rbx, 64(%r9)

  mov 32(%rsi), %rdx
  xor %r10, %r10
  tkb8_step 40(%rsi), %rcx, %rdi
  tkb8_step 48(%rsi), %rdi, %r8
  tkb8_step 56(%rsi), %r8, %r10
  adc $0, %r10
  mov %rcx, 72(%r9)
  mov %rdi, 80(%r9)

  mov 40(%rsi), %rdx
  xor %r11, %r11
  tkb8_step 48(%rsi), %r8, %r10
  tkb8_step 56(%rsi), %r10, %r11
  adc $0, %r11
  mov %r8, 88(%r9)
  mov %r10, 96(%r9)

  mov 48(%rsi), %rdx
  xor %r12, %r12
  tkb8_step 56(%rsi), %r11, %r12
  adc $0, %r12
  mov %r11, 104(%r9)
  mov %r12, 112(%r9)

  # The square: twice the cross products plus the squares of the words.
  # Words 0..7 stay in the reduction's registers, 8..15 go to the scratch.
  mov 0(%rsi), %rdx
  xor %ecx, %ecx
  mulx %rdx, %rbx, %r15
  tkb8_sqr_word 8, %r15, %rcx
  mov 8(%rsi), %rdx
  mulx %rdx, %rax, %r15
  tkb8_sqr_word 16, %rax, %rdi
  tkb8_sqr_word 24, %r15, %r8
  mov 16(%rsi), %rdx
  mulx %rdx, %rax, %r15
  tkb8_sqr_word 32, %rax, %r10
  tkb8_sqr_word 40, %r15, %r11
  mov 24(%rsi), %rdx
  mulx %rdx, %rax, %r15
  tkb8_sqr_word 48, %rax, %r12
  tkb8_sqr_word 56, %r15, %r13
  mov 32(%rsi), %rdx
  mulx %rdx, %rax, %r15
  tkb8_sqr_word_out 64, %rax
  tkb8_sqr_word_out 72, %r15
  mov 40(%rsi), %rdx
  mulx %rdx, %rax, %r15
  tkb8_sqr_word_out 80, %rax
  tkb8_sqr_word_out 88, %r15
  mov 48(%rsi), %rdx
  mulx %rdx, %rax, %r15
  tkb8_sqr_word_out 96, %rax
  tkb8_sqr_word_out 104, %r15
  mov 56(%rsi), %rdx
  mulx %rdx, %rax, %r15
  tkb8_sqr_word_out 112, %rax
  # Word 15 of the cross products is zero.
  mov $0, %r14d
  adcx %r14, %r14
  adox %r15, %r14
  mov %r14, 120(%r9)
  tkb8_reduce_and_store
  tk_adx_leave
  .size TK_BNMontSqr8Adx, .-TK_BNMontSqr8Adx

  .popsection
)");

#endif
