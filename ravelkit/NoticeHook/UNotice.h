#pragma once
// A notice the user must see (a message box in the window, a line on the error output of
// a command-line program). Code without widgets raises it here; the widget library
// installs the message box that shows it.

#include <QString>

#include <functional>

namespace unotice
{

enum class Icon {
    Warning, // the style's standard warning icon
    File     // the icon (and with image, the picture) at iconPath
};

struct Notice {
    QString title;
    QString text;
    QString button;
    Icon icon = Icon::File;
    QString iconPath;
    bool withImage = false;
};

using Handler = std::function<void(const Notice &)>;

// Replaces the handler; an empty one restores the default (the error output).
void setHandler(Handler handler);
void show(const Notice &notice);

} // namespace unotice
