/* The RISC-V algorithm is linked to run at the start of the work RAM. */
PHDRS
{
    exec PT_LOAD FLAGS(7);
    dscr PT_LOAD FLAGS(4);
}
SECTIONS
{
    PrgCode 0x20000000 : { *(.text .text.*) *(.rodata .rodata.* .srodata .srodata.*) } :exec
    PrgData : { *(.data .data.*) *(.sdata .sdata.*) *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) } :exec
    DevDscr : { KEEP(*(DevDscr)) } :dscr
}
