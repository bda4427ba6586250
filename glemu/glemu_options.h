// The emulation's options from the registry.
#pragma once

// Reads the six option values; a value that cannot be read keeps what it held.
void GLemuReadOptions();
// Reads the display setting "WV": "OFF" in any case turns the gamma tint on,
// any other text turns triple buffering off, an unreadable one changes nothing.
void GLemuReadDisplaySetting();
