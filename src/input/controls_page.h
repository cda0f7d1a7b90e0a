#pragma once
// The Controls page: each player's controller and keyboard, aim speed and
// Invert Y, the bindings table, the binding wizard and Identify. It takes part
// in the window through page_hooks; controls_install fills its entries.
void controls_install();
