#pragma once
// The window's layout description and style sheet, compiled into the program.
#include <gio/gio.h>

extern "C" void quillon_ui_register_resource(void);
