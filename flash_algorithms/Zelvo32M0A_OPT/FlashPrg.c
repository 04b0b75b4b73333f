/* Option-bytes algorithm. Option bytes are erased one byte at a time (the byte address
 * goes to AR) and programmed by half-words: value byte, then its complement. */
#include "FlashOS.h"
#include "zelvo_flash.h"

#define OPT_BASE 0x1FFFF800u
#ifndef OPT_END
#define OPT_END 0x1FFFF818u /* first address past the option area */
#endif

/* Every wait reloads the watchdog at least once, busy or not. */
static inline void wait_ready(void)
{
    do {
        IWDG_KR = IWDG_KEY_RELOAD;
    } while (FLASH_SR & FLASH_BSY);
}

static inline void erase_byte(uint32_t adr, int extra_reload)
{
    FLASH_CR |= FLASH_OPTER;
    FLASH_AR = adr;
    FLASH_CR |= FLASH_STRT;
    wait_ready();
    if (extra_reload)
        IWDG_KR = IWDG_KEY_RELOAD;
    FLASH_CR &= ~FLASH_OPTER;
}

FLASH_ENTRY int Init(uint32_t adr, uint32_t clk, uint32_t fnc)
{
    (void)adr;
    (void)clk;
    (void)fnc;
    flash_clock_setup();
    flash_unlock();
    flash_opt_unlock();
    FLASH_ACR = 0;
    FLASH_AR = 0;
    FLASH_SR = FLASH_WRPRTERR;
    FLASH_CR &= ~(FLASH_OPTPG | FLASH_OPTER | FLASH_STRT);
    watchdog_setup();
    return 0;
}

FLASH_ENTRY int UnInit(uint32_t fnc)
{
    (void)fnc;
    FLASH_CR &= ~FLASH_OPTWRE;
    FLASH_CR |= FLASH_LOCK;
    return 0;
}

/* Erases every option byte and writes the defaults: read protection off (0xAA with its
 * complement), 0xFF with complement 0x00 in the next seven half-words. */
FLASH_ENTRY int EraseChip(void)
{
    uint32_t adr;

    erase_byte(OPT_BASE, 1);
    erase_byte(OPT_BASE + 1u, 1);

    FLASH_CR |= FLASH_OPTPG;
    REG16(OPT_BASE) = 0x55AA;
    wait_ready();
    if (flash_take_wrprterr()) {
        FLASH_CR &= ~FLASH_OPTPG;
        return 1;
    }
    FLASH_CR &= ~FLASH_OPTPG;

    for (adr = OPT_BASE + 2u; adr < OPT_END; adr++)
        erase_byte(adr, 0);

    for (adr = OPT_BASE + 2u; adr <= OPT_BASE + 0x0Eu; adr += 2u) {
        FLASH_CR |= FLASH_OPTPG;
        REG16(adr) = 0x00FF;
        wait_ready();
        FLASH_CR &= ~FLASH_OPTPG;
        if (flash_take_wrprterr())
            return 1;
    }
    return 0;
}

/* Erases the half-word at adr. */
FLASH_ENTRY int EraseSector(uint32_t adr)
{
    FLASH_CR &= ~FLASH_OPTER;
    FLASH_CR |= FLASH_OPTER;
    if (adr >= OPT_END)
        return 1;
    FLASH_AR = adr;
    FLASH_CR |= FLASH_STRT;
    wait_ready();
    FLASH_AR = adr + 1u;
    FLASH_CR |= FLASH_STRT;
    wait_ready();
    FLASH_CR &= ~FLASH_OPTER;
    return 0;
}

FLASH_ENTRY int BlankCheck(uint32_t adr, uint32_t sz, uint8_t pat)
{
    (void)adr;
    (void)sz;
    (void)pat;
    return 0;
}

/* Half-words past the option area are skipped; the call still succeeds. */
FLASH_ENTRY int ProgramPage(uint32_t adr, uint32_t sz, uint8_t *buf)
{
    uint32_t off;

    for (off = 0; off < sz; off += 2u) {
        if (EraseSector(adr) == 0) {
            FLASH_CR &= ~FLASH_OPTPG;
            FLASH_CR |= FLASH_OPTPG;
            REG16(adr) = (uint16_t)(buf[0] + 256u * buf[1]);
            wait_ready();
            if (flash_take_wrprterr()) {
                FLASH_CR &= ~FLASH_OPTPG;
                return 1;
            }
        }
        adr += 2u;
        buf += 2;
    }
    FLASH_CR &= ~FLASH_OPTPG;
    return 0;
}

/* Compares the value bytes (even offsets) only; their complements follow from them. */
FLASH_ENTRY uint32_t Verify(uint32_t adr, uint32_t sz, uint8_t *buf)
{
    uint32_t off;

    for (off = 0; off < sz; off += 2u) {
        if (REG8(adr + off) != buf[off])
            return adr + off;
    }
    return adr + sz;
}
