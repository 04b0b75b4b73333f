/* The read-write part of every image: one zero word, which the functions never use. */
#include <stdint.h>

__attribute__((section("PrgData"), used)) static volatile uint32_t PrgDataWord = 0;
