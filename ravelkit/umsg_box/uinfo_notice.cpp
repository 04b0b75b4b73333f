// Every program linked with the widget library shows the notices of the code without
// widgets as message boxes.
#include "NoticeHook/UNotice.h"
#include "umsg_box/uinfo.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

namespace
{

void showBox(const unotice::Notice &n)
{
    UInfo box(false, n.button);
    if (n.icon == unotice::Icon::Warning) {
        box.setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    } else {
        box.setWindowIcon(QIcon(n.iconPath));
        if (n.withImage) {
            const QPixmap img(n.iconPath);
            if (!img.isNull())
                box.set_img(img, 80, 80);
        }
    }
    box.ushow(n.title, n.text);
}

[[maybe_unused]] const bool registered = [] {
    unotice::setHandler(&showBox);
    return true;
}();

} // namespace
