// The DLL's stack protector guard (stack_guard.cpp).
#pragma once

namespace zembra {

// Draws the guard; called once, by the entry point at process attach.
void stack_guard_setup();

}  // namespace zembra
