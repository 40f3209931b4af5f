// mingw-w64's exp, pow, sin and cos report a domain or range error by setting
// errno and calling this hook, which the C runtime's start-up would connect to
// a handler of the program's. The DLL links without that start-up, where the
// hook stays unconnected and does nothing; this is that, without the writable
// pointer and the import that the toolchain's version brings along.
extern "C" void __mingw_raise_matherr(int, const char*, double, double, double) {}
