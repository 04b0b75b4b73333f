#include "Fp526/fp_img_sub.h"

namespace
{

void subtract(const uint8_t *bg, const uint8_t *fg, uint8_t *out, int n, int trim)
{
    for (int i = 0; i < n; ++i) {
        const int v = int(fg[i]) - int(bg[i]) + trim;
        out[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

} // namespace

void fpImageSub160_160(const uint8_t *background, const uint8_t *foreground, uint8_t *out, int trim)
{
    subtract(background, foreground, out, 160 * 160, trim);
}

void fpImageSub192_192(const uint8_t *background, const uint8_t *foreground, uint8_t *out, int trim)
{
    subtract(background, foreground, out, 192 * 192, trim);
}

QByteArray fpImgSub(const QByteArray &background, const QByteArray &foreground, int width, int trim)
{
    if (width != 160 && width != 192)
        return QByteArray();
    const int n = width * width;
    // The native routines read whole images; shorter inputs would be read past their end.
    if (background.size() < n || foreground.size() < n)
        return QByteArray();
    QByteArray out(n, Qt::Uninitialized);
    const auto *bg = reinterpret_cast<const uint8_t *>(background.constData());
    const auto *fg = reinterpret_cast<const uint8_t *>(foreground.constData());
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    if (width == 160)
        fpImageSub160_160(bg, fg, o, trim);
    else
        fpImageSub192_192(bg, fg, o, trim);
    return out;
}
