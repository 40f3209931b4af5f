/* Holds a loaded zembra.dll's clock at 1: the host points the DLL's import of
 * the C runtime's clock (_time64) at a function of its own, so that every
 * creation seeds the generator alike and two networks built with the same
 * sizes and kinds are the same. */
#ifndef ZEMBRA_TESTS_WINDOWS_HELD_CLOCK_H
#define ZEMBRA_TESTS_WINDOWS_HELD_CLOCK_H

#include <string.h>
#include <time.h>

#include "dll_api.h"

static __time64_t __cdecl clock_at_one(__time64_t *out) {
  if (out != NULL) *out = 1;
  return 1;
}

/* Points module's import of function from dll at replacement. 0 when the
 * module imports no such function. */
static int replace_import(HMODULE module, const char *dll, const char *function,
                          AnyFn replacement) {
  BYTE *const base = (BYTE *)module;
  const IMAGE_NT_HEADERS *nt =
      (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY *directory =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const IMAGE_IMPORT_DESCRIPTOR *import;
  if (directory->Size == 0) return 0;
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
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      by_name = (const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
      if (strcmp((const char *)by_name->Name, function) != 0) continue;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &protection))
        return 0;
      slots->u1.Function = (ULONG_PTR)replacement;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return 1;
    }
  }
  return 0;
}

/* 1 when the DLL's clock now stands at 1. */
static inline int hold_clock(HMODULE dll) {
  return replace_import(dll, "msvcrt.dll", "_time64", (AnyFn)clock_at_one);
}

#endif
