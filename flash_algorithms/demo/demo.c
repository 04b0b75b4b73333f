/* Demonstration firmware: counts in RAM and toggles an output register, so that a chip
 * started after programming visibly does something. */
#include <stdint.h>

#define COUNTER (*(volatile uint32_t *)DEMO_COUNTER_ADDR)
#define OUTPUT (*(volatile uint32_t *)DEMO_OUTPUT_ADDR)

void Reset_Handler(void)
{
    uint32_t n = 0;
    for (;;) {
        COUNTER = ++n;
        if ((n & 0xFFu) == 0)
            OUTPUT ^= 1u;
    }
}

__attribute__((section(".vectors"), used)) const uint32_t vector_table[2] = {
    DEMO_STACK_TOP,
    (uint32_t)&Reset_Handler,
};
