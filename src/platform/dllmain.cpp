// The DLL's entry point, which replaces the C runtime's start-up code: the
// library has no static constructors or destructors, no thread-local data and
// uses nothing of the C++ runtime, so all it does at load is draw the stack
// protector's guard (stack_guard.cpp), and nothing at unload.
//
// Without that start-up code the DLL has no thread-local-storage directory,
// the one thing for which Windows refuses DisableThreadLibraryCalls; so the
// call succeeds and the threads that the host starts and ends are not
// announced to the DLL.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "stack_guard.h"

extern "C" __attribute__((no_stack_protector)) BOOL WINAPI zembra_dll_entry(HINSTANCE instance,
                                                                            DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
#if defined(ZEMBRA_STACK_GUARD)
    zembra::stack_guard_setup();
#endif
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
