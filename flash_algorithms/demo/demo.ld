/* Demonstration firmware: vector table at the start of main flash. */
SECTIONS
{
    .text 0x08000000 : {
        KEEP(*(.vectors))
        *(.text .text.* .rodata .rodata.*)
    }
    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .data .bss COMMON) }
}
