#include "usr_def.h"

namespace usr_def {

QString &jlink_install_path()
{
    static QString path;
    return path;
}

} // namespace usr_def
