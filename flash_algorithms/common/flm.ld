/* Layout of a flash-algorithm image: PrgCode and PrgData form one RWX segment that a
 * host copies to RAM; DevDscr is a read-only segment that only the host reads. */
PHDRS
{
    prg PT_LOAD FLAGS(7);
    dscr PT_LOAD FLAGS(4);
}

SECTIONS
{
    PrgCode 0 : {
        KEEP(*(.text.Init.stub))
        KEEP(*(.text.Init))
        *(.text .text.*)
    } :prg
    PrgData : ALIGN(4) {
        KEEP(*(PrgData))
    } :prg
    DevDscr : ALIGN(4) {
        KEEP(*(DevDscr))
    } :dscr
    /* Initialised or zeroed data and constant tables would need absolute addresses;
       discarding them turns any such use into a link error. */
    /DISCARD/ : {
        *(.data .data.* .bss .bss.* COMMON .rodata .rodata.* .srodata* .sdata* .sbss*)
        *(.ARM.exidx* .ARM.extab* .eh_frame* .riscv.attributes)
    }
}
