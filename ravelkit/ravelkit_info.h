#pragma once

namespace ravelkit
{
// Version of the shared library, the same as the programs it ships with.
const char *version();
} // namespace ravelkit
