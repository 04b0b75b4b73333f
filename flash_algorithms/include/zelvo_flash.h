/* Flash controller, clock and watchdog registers of the Zelvo32 chips. */
#ifndef ZELVO_FLASH_H
#define ZELVO_FLASH_H

#include <stdint.h>

#define REG32(a) (*(volatile uint32_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))

#define FLASH_BASE_REG 0x40022000u
#define FLASH_ACR REG32(FLASH_BASE_REG + 0x00)
#define FLASH_KEYR REG32(FLASH_BASE_REG + 0x04)
#define FLASH_OPTKEYR REG32(FLASH_BASE_REG + 0x08)
#define FLASH_SR REG32(FLASH_BASE_REG + 0x0C)
#define FLASH_CR REG32(FLASH_BASE_REG + 0x10)
#define FLASH_AR REG32(FLASH_BASE_REG + 0x14)
#define FLASH_OBR REG32(FLASH_BASE_REG + 0x1C)
#define FLASH_WRPR REG32(FLASH_BASE_REG + 0x20)
#define FLASH_ECR REG32(FLASH_BASE_REG + 0x70)

#define FLASH_BSY 0x01u
#define FLASH_PGERR 0x04u
#define FLASH_WRPRTERR 0x10u
#define FLASH_EOP 0x20u

#define FLASH_PG 0x01u
#define FLASH_PER 0x02u
#define FLASH_MER 0x04u
#define FLASH_OPTPG 0x10u
#define FLASH_OPTER 0x20u
#define FLASH_STRT 0x40u
#define FLASH_LOCK 0x80u
#define FLASH_OPTWRE 0x200u

#define FLASH_ECR_BPG 0x01u
#define FLASH_ECR_EEPROM_ER 0x02u
#define FLASH_ECR_EEPROM_BPG 0x04u

#define FLASH_KEY1 0x45670123u
#define FLASH_KEY2 0xCDEF89ABu
#define FLASH_OPTKEY1 FLASH_KEY1
#define FLASH_OPTKEY2 FLASH_KEY2

#define RCC_CFGR4 REG32(0x400210E8u)
#define RCC_RCC_CFGR4_FLITFCLK_PRE 0x7800u
#define RCC_FLITFCLK_PRE_7 (7u << 11)

#define IWDG_KR REG32(0x40003000u)
#define IWDG_PR REG32(0x40003004u)
#define IWDG_RLR REG32(0x40003008u)
#define IWDG_KEY_ACCESS 0x5555u
#define IWDG_KEY_RELOAD 0xAAAAu

/* Flash-interface clock: prescaler field cleared, then set to 7. */
static inline void flash_clock_setup(void)
{
    RCC_CFGR4 &= ~RCC_RCC_CFGR4_FLITFCLK_PRE;
    RCC_CFGR4 |= RCC_FLITFCLK_PRE_7;
}

/* Longest watchdog period, so a watchdog started by the firmware cannot bite mid-erase. */
static inline void watchdog_setup(void)
{
    IWDG_KR = IWDG_KEY_ACCESS;
    IWDG_PR = 6;
    IWDG_RLR = 0xFFF;
}

/* Unlocks the controller's control register. */
static inline void flash_unlock(void)
{
    FLASH_KEYR = FLASH_KEY1;
    FLASH_KEYR = FLASH_KEY2;
}

/* Unlocks option-byte erase and programming (after flash_unlock). */
static inline void flash_opt_unlock(void)
{
    FLASH_OPTKEYR = FLASH_OPTKEY1;
    FLASH_OPTKEYR = FLASH_OPTKEY2;
}

/* Reload the watchdog while the controller is busy, and once more afterwards. */
static inline void flash_wait_ready(void)
{
    while (FLASH_SR & FLASH_BSY)
        IWDG_KR = IWDG_KEY_RELOAD;
    IWDG_KR = IWDG_KEY_RELOAD;
}

/* 0 when the controller reports the operation done (the flag is cleared), 1 otherwise. */
static inline int flash_take_eop(void)
{
    if (FLASH_SR & FLASH_EOP) {
        FLASH_SR = FLASH_EOP;
        return 0;
    }
    return 1;
}

/* 1 when the controller reports write protection (the flag is cleared), 0 otherwise. */
static inline int flash_take_wrprterr(void)
{
    if (FLASH_SR & FLASH_WRPRTERR) {
        FLASH_SR = FLASH_WRPRTERR;
        return 1;
    }
    return 0;
}

#endif
