#include "PickerDialog/PickerDialog.h"

#include "MessageShow/tlabel.h"

#include <QComboBox>
#include <QDialog>

namespace PickerDialog
{

bool takeCurrent(QDialog &dialog, const QComboBox &list, QString &chosen, TLabel &note,
                 const QString &emptyNote)
{
    if (list.count() > 0) {
        chosen = list.currentText();
        dialog.done(1);
        return true;
    }
    note.ushow_text(emptyNote, 2000);
    return false;
}

} // namespace PickerDialog
