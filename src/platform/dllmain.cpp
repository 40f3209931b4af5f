// The DLL entry point: the library needs nothing at load or unload, and it
// keeps no per-thread state, so it declines thread notifications.
//
// The mingw-w64 runtime gives every DLL a thread-local-storage directory, and
// DisableThreadLibraryCalls refuses DLLs that have one; the call is made all
// the same (it takes effect if the runtime ever stops adding the directory),
// and the notifications that still arrive are ignored.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
