/* Holding the DLL's clock still: the host points zembra.dll's import of
 * GetSystemTimePreciseAsFileTime, the clock its creators seed from, at a
 * function of its own that reads one fixed instant, so that the seed is
 * known: the low 32 bits of the 100-ns ticks xor the high 32 bits. */
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <string.h>
#include <windows.h>

#include "dll_api.h"

/* Points module's import of function from dll at replacement and returns
 * what it pointed at before; null when the module imports no such function. */
static inline AnyFn replace_import(HMODULE module, const char *dll, const char *function,
                                   AnyFn replacement) {
  BYTE *const base = (BYTE *)module;
  const IMAGE_NT_HEADERS *nt =
      (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY *directory =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const IMAGE_IMPORT_DESCRIPTOR *import;
  if (directory->Size == 0) return NULL;
  for (import = (const IMAGE_IMPORT_DESCRIPTOR *)(base + directory->VirtualAddress);
       import->Name != 0; ++import) {
    const IMAGE_THUNK_DATA *names;
    IMAGE_THUNK_DATA *slots;
    if (lstrcmpiA((const char *)(base + import->Name), dll) != 0) continue;
    names = (const IMAGE_THUNK_DATA *)(base + import->OriginalFirstThunk);
    slots = (IMAGE_THUNK_DATA *)(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      const IMAGE_IMPORT_BY_NAME *by_name;
      DWORD protection;
      AnyFn before;
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      by_name = (const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
      if (strcmp((const char *)by_name->Name, function) != 0) continue;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &protection))
        return NULL;
      before = (AnyFn)slots->u1.Function;
      slots->u1.Function = (ULONG_PTR)replacement;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return before;
    }
  }
  return NULL;
}

static volatile ULONGLONG held_ticks;

static inline VOID WINAPI held_clock(LPFILETIME now) {
  now->dwLowDateTime = (DWORD)(held_ticks & 0xFFFFFFFFu);
  now->dwHighDateTime = (DWORD)(held_ticks >> 32);
}

/* Holds the clock at ticks; returns the DLL's own clock, to give back to
 * release_clock, or null when the DLL imports no such clock. */
static inline AnyFn hold_clock(HMODULE dll, ULONGLONG ticks) {
  held_ticks = ticks;
  return replace_import(dll, "kernel32.dll", "GetSystemTimePreciseAsFileTime", (AnyFn)held_clock);
}

static inline void release_clock(HMODULE dll, AnyFn clock) {
  replace_import(dll, "kernel32.dll", "GetSystemTimePreciseAsFileTime", clock);
}
