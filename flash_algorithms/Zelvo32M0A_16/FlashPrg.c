/* Main-flash algorithm: page erase, mass erase and half-word programming through the
 * flash controller. The code holds no addresses of its own data, so it runs from
 * wherever the host loads it. */
#include "FlashOS.h"
#include "zelvo_flash.h"

FLASH_ENTRY int Init(uint32_t adr, uint32_t clk, uint32_t fnc)
{
    (void)adr;
    (void)clk;
    (void)fnc;
    flash_clock_setup();
    flash_unlock();
    FLASH_SR = FLASH_WRPRTERR;
    FLASH_ACR = 0;
    FLASH_AR = 0;
    FLASH_CR &= ~(FLASH_PG | FLASH_PER | FLASH_MER | FLASH_STRT);
    watchdog_setup();
    return 0;
}

FLASH_ENTRY int UnInit(uint32_t fnc)
{
    (void)fnc;
    FLASH_CR |= FLASH_LOCK;
    return 0;
}

FLASH_ENTRY int EraseChip(void)
{
    FLASH_CR |= FLASH_MER;
    FLASH_CR |= FLASH_STRT;
    flash_wait_ready();
    FLASH_CR &= ~FLASH_MER;
    return flash_take_eop();
}

FLASH_ENTRY int EraseSector(uint32_t adr)
{
    FLASH_CR |= FLASH_PER;
    FLASH_AR = adr;
    FLASH_CR |= FLASH_STRT;
    flash_wait_ready();
    FLASH_CR &= ~FLASH_PER;
    return flash_take_eop();
}

/* Programs one half-word; 1 when the controller reports write protection. */
static inline int program_half(uint32_t adr, uint16_t value)
{
    FLASH_CR |= FLASH_PG;
    REG16(adr) = value;
    flash_wait_ready();
    FLASH_CR &= ~FLASH_PG;
    return flash_take_wrprterr();
}

/* Programs halves half-words from buf (any alignment) at the even adr, one after another with
 * PG set throughout; 1 at the first one refused: write protection, or no end of operation
 * (the half-word was not erased). The flags of a refused one are cleared. */
static int program_run(uint32_t adr, const uint8_t *buf, uint32_t halves)
{
    uint32_t sr = FLASH_EOP;
    FLASH_CR |= FLASH_PG;
    for (; halves > 0u; --halves) {
        REG16(adr) = (uint16_t)(buf[0] | ((uint32_t)buf[1] << 8));
        while ((sr = FLASH_SR) & FLASH_BSY)
            IWDG_KR = IWDG_KEY_RELOAD;
        if ((sr & (FLASH_EOP | FLASH_WRPRTERR)) != FLASH_EOP)
            break;
        FLASH_SR = FLASH_EOP;
        adr += 2u;
        buf += 2;
    }
    FLASH_CR &= ~FLASH_PG;
    IWDG_KR = IWDG_KEY_RELOAD;
    if (halves == 0u)
        return 0;
    FLASH_SR = sr & (FLASH_EOP | FLASH_WRPRTERR);
    return 1;
}

FLASH_ENTRY int ProgramPage(uint32_t adr, uint32_t sz, uint8_t *buf)
{
    if (FLASH_SR & FLASH_WRPRTERR)
        FLASH_SR = FLASH_WRPRTERR;

    /* Nothing to write: the odd-start step below must not take a byte that is not there. */
    if (sz == 0u)
        return 0;

    /* An odd start shares its half-word with the byte below, which keeps the erased value.
       That half-word may already hold data (an earlier call ended on it): the controller
       then refuses the write, and only the missing end of operation tells. */
    if (adr & 1u) {
        if (program_half(adr - 1u, (uint16_t)(buf[0] * 256u + 0xFFu)) || flash_take_eop())
            return 1;
        adr += 1u;
        buf += 1;
        sz -= 1u;
    }

    if (sz >= 2u) {
        if (program_run(adr, buf, sz / 2u))
            return 1;
        adr += sz & ~1u;
        buf += sz & ~1u;
        sz &= 1u;
    }

    if (sz == 1u) {
        if (program_half(adr, (uint16_t)(buf[0] + 0xFF00u)) || flash_take_eop())
            return 1;
    }
    return 0;
}
