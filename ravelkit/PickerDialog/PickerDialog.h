#pragma once
// What the modal pickers (serial port, VISA instrument) share: the modal run that a hook
// may answer instead, and taking the chosen list entry.

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class TLabel;

namespace PickerDialog
{

// Runs the dialog modally, or hands it to answer when one is set (automated tests,
// unattended runs) and hides it afterwards: 1 when an entry was taken, 0 otherwise.
template <typename Dialog> int run(Dialog &dialog, const std::function<void(Dialog &)> &answer)
{
    if (answer) {
        dialog.setResult(0);
        answer(dialog);
        if (dialog.isVisible())
            dialog.hide();
        return dialog.result() == 1 ? 1 : 0;
    }
    return dialog.exec() == 1 ? 1 : 0;
}

// The use button: takes the list's current entry into chosen and closes the dialog with
// 1; with an empty list shows emptyNote for two seconds instead. True when taken.
bool takeCurrent(QDialog &dialog, const QComboBox &list, QString &chosen, TLabel &note,
                 const QString &emptyNote);

} // namespace PickerDialog
