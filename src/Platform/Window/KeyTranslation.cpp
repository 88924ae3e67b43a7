/*
 * Turns SDL key codes, characters and UTF-8 text into the virtual-key codes and UTF-16 units that
 * window messages carry. Key codes pass through range checks and then a switch; another lookup
 * runs the opposite way, from a character to the key and shift state that type it. The text
 * decoder stands apart from both. Nothing here keeps state between calls.
 */
#include "Platform/Window/KeyTranslation.h"

#include <SDL_keycode.h>

#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::Platform {

uint32_t TranslateKeyCode(int32_t key)
{
    // SDL names a letter key by its lowercase character, while the virtual-key code is the
    // capital: SDLK_c lies two past SDLK_a and gives 'C'.
    if (key >= SDLK_a && key <= SDLK_z)
        return uint32_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return uint32_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + uint32_t(key - SDLK_F1);
    // SDL numbers keypad 0 after keypad 9, so only 1 to 9 form a run here and 0 has its own case
    // below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return VK_NUMPAD0 + 1 + uint32_t(key - SDLK_KP_1);

    switch (key)
    {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
    }
}

int16_t KeyScanCharacter(char character)
{
    constexpr int16_t kShift = 0x100;
    const auto c = static_cast<unsigned char>(character);
    if (c >= 'a' && c <= 'z')
        return static_cast<int16_t>('A' + (c - 'a'));
    // A capital is its own key code plus the shift bit: 'A' gives 0x141 where 'a' gives 0x41.
    if (c >= 'A' && c <= 'Z')
        return static_cast<int16_t>(kShift | c);
    if (c >= '0' && c <= '9')
        return static_cast<int16_t>(c);
    // Unshifted and shifted characters of the punctuation keys, with the
    // key they share.
    struct PunctuationKey
    {
        char plain;
        char shifted;
        int16_t code;
    };
    static constexpr PunctuationKey kPunctuation[] = {
        {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},  {'.', '>', 0xBE},
        {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB}, {'\\', '|', 0xDC}, {']', '}', 0xDD},
        {'\'', '"', 0xDE},
    };
    for (const PunctuationKey& key : kPunctuation)
    {
        if (character == key.plain)
            return key.code;
        if (character == key.shifted)
            return static_cast<int16_t>(kShift | key.code);
    }
    // The index is the digit whose key carries the character: '!' sits at 1 and gives 0x131.
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    for (int16_t digit = 0; digit < 10; ++digit)
    {
        if (character == kShiftedDigits[digit])
            return static_cast<int16_t>(kShift | ('0' + digit));
    }
    switch (character)
    {
    case ' ': return VK_SPACE;
    case '\t': return VK_TAB;
    case '\r':
    case '\n': return VK_RETURN;
    case '\b': return VK_BACK;
    case 0x1B: return VK_ESCAPE;
    default: return -1;
    }
}

std::u16string Utf8ToUtf16(const char* text)
{
    std::u16string out;
    if (!text)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        // Stays U+FFFD for a byte that can't start a sequence, such as a stray continuation byte;
        // extra is then 0, so one byte is skipped.
        uint32_t code = 0xFFFD;
        int extra = 0;
        if (*p < 0x80)
            code = *p;
        else if ((*p & 0xE0) == 0xC0)
            code = *p & 0x1F, extra = 1;
        else if ((*p & 0xF0) == 0xE0)
            code = *p & 0x0F, extra = 2;
        else if ((*p & 0xF8) == 0xF0)
            code = *p & 0x07, extra = 3;
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
        {
            // The terminating zero fails this test too, so a sequence cut short by the end of the
            // text stops there. The failing byte isn't consumed: the outer loop takes it up again
            // as a possible lead byte.
            if ((*p & 0xC0) != 0x80)
            {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (*p & 0x3F);
        }
        if (code >= 0x10000 && code <= 0x10FFFF)
        {
            // The pair shares out the 20 bits left after the subtraction: U+1F600 leaves 0xF600,
            // which gives 0xD83D and 0xDE00.
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            out.push_back(char16_t(code > 0x10FFFF ? 0xFFFD : code));
        }
    }
    return out;
}

} // namespace Halvenmark::Platform
