#include "ravelkit_info.h"

namespace ravelkit
{
const char *version()
{
    return "1.5.0.0";
}
} // namespace ravelkit
