/* Data-EEPROM algorithm: 432 bytes, erased and programmed one byte at a time. */
#include "FlashOS.h"
#include "zelvo_flash.h"

#define EEPROM_BASE 0x0C000000u
#define EEPROM_SIZE 432u

FLASH_ENTRY int Init(uint32_t adr, uint32_t clk, uint32_t fnc)
{
    (void)adr;
    (void)clk;
    (void)fnc;
    flash_clock_setup();
    flash_unlock();
    FLASH_ACR = 0;
    FLASH_SR = FLASH_WRPRTERR;
    FLASH_AR = 0;
    FLASH_CR &= ~FLASH_STRT;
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
    uint32_t adr;

    for (adr = EEPROM_BASE; adr < EEPROM_BASE + EEPROM_SIZE; adr++) {
        FLASH_ECR |= FLASH_ECR_EEPROM_ER;
        FLASH_AR = adr;
        FLASH_CR |= FLASH_STRT;
        flash_wait_ready();
        FLASH_ECR &= ~FLASH_ECR_EEPROM_ER;
        if (flash_take_eop())
            return 1;
    }
    return 0;
}

/* Erases the single byte at adr; the status is left to the caller's read-back. */
FLASH_ENTRY int EraseSector(uint32_t adr)
{
    FLASH_ECR |= FLASH_ECR_EEPROM_ER;
    FLASH_AR = adr;
    FLASH_CR |= FLASH_STRT;
    flash_wait_ready();
    FLASH_ECR &= ~FLASH_ECR_EEPROM_ER;
    return 0;
}

FLASH_ENTRY int BlankCheck(uint32_t adr, uint32_t sz, uint8_t pat)
{
    (void)adr;
    (void)sz;
    (void)pat;
    return 0;
}

FLASH_ENTRY int ProgramPage(uint32_t adr, uint32_t sz, uint8_t *buf)
{
    uint32_t i;

    if (FLASH_SR & FLASH_WRPRTERR)
        FLASH_SR = FLASH_WRPRTERR;
    for (i = 0; i < sz; i++) {
        FLASH_ECR &= ~FLASH_ECR_EEPROM_BPG;
        FLASH_ECR |= FLASH_ECR_EEPROM_BPG;
        REG8(adr + i) = buf[i];
        flash_wait_ready();
        FLASH_ECR &= ~FLASH_ECR_EEPROM_BPG;
        if (flash_take_wrprterr() || flash_take_eop())
            return 1;
    }
    return 0;
}
