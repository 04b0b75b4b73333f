#pragma once
// What the files of TargetSession share and no front needs.

#include "cbinop/cbin_op.h"

#include <QByteArray>

namespace zcore::session_detail
{

// A little-endian word of the first four bytes of b (b holds at least four).
inline quint32 wordLe(const QByteArray &b)
{
    return cbin_op::uint8s_to_uint32(uchar(b[0]), uchar(b[1]), uchar(b[2]), uchar(b[3]));
}

} // namespace zcore::session_detail
