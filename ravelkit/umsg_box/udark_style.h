#pragma once

#include <QString>

// One dark look for every message and text dialog of the suite. The object names in the
// selectors are those of the designer forms.
namespace ravel_style
{

inline QString udark_dialog_style()
{
    return QStringLiteral(
        "QDialog {"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(20, 33, 61),"
        " stop:1 rgb(0, 0, 0));"
        " border-bottom: 1px solid #00CC00;"
        " border-left: 1px solid qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white,"
        " stop:1 #00CC00);"
        " border-right: 1px solid qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white,"
        " stop:1 #00CC00);"
        "}"
        "QLabel { color: white; font-size: 13pt; }"
        "QCheckBox { color: white; }"
        "QLineEdit { font-size: 13pt; font-weight: bold; }"
        "QPushButton { color: black; background-color: white; border-radius: 2px; }"
        "QPushButton:hover { border: 2px solid #339933; }"
        "QPushButton:pressed { font-size: 8pt; }"
        "QPushButton:checked { background-color: #FF0000; }"
        "QGroupBox { color: white; }"
        "QGroupBox::title { color: white; }");
}

// Extra rules of the check-box dialog: smaller check-box text and a white line above the
// box list.
inline QString ucheckbox_dialog_style()
{
    return udark_dialog_style() +
           QStringLiteral("QCheckBox { color: white; font-size: 11pt; }"
                          "QFrame#frameCB { border: none; border-top: 1px solid white; }");
}

} // namespace ravel_style
