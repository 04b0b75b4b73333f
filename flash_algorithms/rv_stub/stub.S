/* First bytes of the RISC-V image, at the start of work RAM: every call returns here
 * (the return address is the RAM start), so a host that runs past its breakpoint
 * stops at the ebreak instead of running into the code. */
    .section .text.Init.stub, "ax"
    .option norvc
rv_return_stub:
    ebreak
1:  j 1b
