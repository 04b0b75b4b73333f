// A shared library that the loader refuses: it needs a data symbol nothing defines, which
// (unlike a function) must be resolved when the library is loaded.
extern "C" int zelvo_symbol_no_library_defines;

extern "C" __attribute__((visibility("default"))) unsigned JLINKARM_GetDLLVersion()
{
    return unsigned(zelvo_symbol_no_library_defines);
}
