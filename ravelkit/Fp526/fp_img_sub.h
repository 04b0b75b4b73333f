#pragma once
// Background subtraction for a square 8-bit image sensor of 160 x 160 or 192 x 192.
// Result pixel: clamp(foreground - background + trim, 0, 255).

#include <QByteArray>

#include <cstdint>

// The native routines: out receives 25600 / 36864 bytes.
void fpImageSub160_160(const uint8_t *background, const uint8_t *foreground, uint8_t *out,
                       int trim);
void fpImageSub192_192(const uint8_t *background, const uint8_t *foreground, uint8_t *out,
                       int trim);

// Result image for width 160 or 192; empty for any other width or when an input image is
// shorter than width * width bytes.
QByteArray fpImgSub(const QByteArray &background, const QByteArray &foreground, int width,
                    int trim = 128);
