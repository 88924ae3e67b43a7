#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Platform {

// The virtual-key code for an SDL key code, or 0 for keys the engine ignores.
uint32_t TranslateKeyCode(int32_t sdlKeyCode);

// The key that types a character on the US layout: the virtual-key code in
// the low byte, the shift state in the high byte (1 for Shift); -1 for a
// character no key types.
int16_t KeyScanCharacter(char character);

// UTF-16 code units of UTF-8 text; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(const char* text);

} // namespace Halvenmark::Platform
