// The desktop half of UProcessControl::openWithDesktop: the widget library hands files to
// the desktop through Qt GUI, which the library without widgets does not link.
#include "ProcessCtl/UProcessControl.h"

#include <QDesktopServices>

namespace
{
[[maybe_unused]] const bool g_installed = [] {
    UProcessControl::setDesktopOpener(
        [](const QUrl &url) { return QDesktopServices::openUrl(url); });
    return true;
}();
} // namespace
