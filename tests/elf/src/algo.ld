/* Lays the algorithm out like a flash-algorithm image: code and data in one executable
 * segment from address 0, the device description in a read-only segment of its own. */
PHDRS
{
    exec PT_LOAD FLAGS(7);
    dscr PT_LOAD FLAGS(4);
}
SECTIONS
{
    PrgCode 0 : { *(.text .text.*) *(.rodata .rodata.*) } :exec
    PrgData : { *(.data .data.*) *(.sdata .sdata.*) *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) } :exec
    DevDscr : { KEEP(*(DevDscr)) } :dscr
    /DISCARD/ : { *(.ARM.exidx*) *(.riscv.attributes) }
}
