// Firmware files: open, history, cache file, data generator, merge page.
#include "zelvo_config.h"

void McuProgrammer::open_spec_file(const QString &path)
{
    Q_UNUSED(path)
}
