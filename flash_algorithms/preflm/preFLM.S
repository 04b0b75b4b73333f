/* Pre-data placed in front of an algorithm in RAM: every algorithm call returns here.
 * The breakpoint halts the core; should a host run past it, the branch keeps the core
 * in place instead of running into the algorithm's code. */
    .syntax unified
    .thumb
    .section .text
    .global preflm_start
preflm_start:
    bkpt #0
    b .
