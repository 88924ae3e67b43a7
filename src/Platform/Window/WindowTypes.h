/*
 * Gives window procedures and their callers one set of message numbers, style bits and key codes,
 * plus the integer types that carry a message's arguments. A message travels as a number with a
 * WParam and an LParam, and the helpers at the end pack two 16-bit values into one such argument
 * and take them out again. NativeWindow is only declared here, so code can hold and pass handles
 * without seeing the record or SDL.
 */
#pragma once

#include <cstdint>

// The window vocabulary the rest of the system speaks: handles, messages,
// styles and virtual-key codes keep the numeric values the project's code and
// files were written against, so listeners compare them as they always did.
namespace Halvenmark::Platform {

struct NativeWindow;
using WindowHandle = NativeWindow*;

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

using WindowProcedure = LResult (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Right and bottom lie one past the last pixel: left 10 and right 110 make a width of 100. Nothing
// puts the edges in order, so swapped edges give a negative size.
struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// Messages.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETICON = 0x0080;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;

// WM_SIZE kinds.
constexpr WParam SIZE_RESTORED = 0;
constexpr WParam SIZE_MINIMIZED = 1;
constexpr WParam SIZE_MAXIMIZED = 2;
constexpr WParam SIZE_MAXSHOW = 3;
constexpr WParam SIZE_MAXHIDE = 4;

// Styles.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
// Two bits make up this style, so a test has to compare the masked value with the whole constant;
// a nonzero result may mean only one bit is set.
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;

// Modifier bit of WM_KEYDOWN/WM_SYSKEYDOWN's lParam: the Alt key was down.
constexpr LParam KF_ALTDOWN_BIT = 1 << 29;

// Virtual-key codes (letters and digits are their upper-case ASCII codes).
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_PAUSE = 0x13;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
// The other keypad digits follow in sequence, so keypad 7 is 0x67, and 0x6A is already the
// multiply key.
constexpr uint32_t VK_NUMPAD0 = 0x60;
constexpr uint32_t VK_MULTIPLY = 0x6A;
constexpr uint32_t VK_ADD = 0x6B;
constexpr uint32_t VK_SUBTRACT = 0x6D;
constexpr uint32_t VK_DECIMAL = 0x6E;
constexpr uint32_t VK_DIVIDE = 0x6F;
constexpr uint32_t VK_F1 = 0x70;

// Each half keeps its low 16 bits only, so 65536 becomes 0. MakeWParam(1, 2) gives 0x00020001.
inline WParam MakeWParam(uint32_t low, uint32_t high) { return (low & 0xFFFF) | (WParam(high & 0xFFFF) << 16); }
// The casts through uint16_t stop a negative low half from spreading its sign bits over the high
// half: (-1, 2) gives 0x0002FFFF.
inline LParam MakeLParam(int32_t low, int32_t high)
{
    return LParam(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
// The int16_t cast brings the sign back, so 0xFFFF reads as -1. Values outside -32768 to 32767 do
// not survive the trip: 40000 comes back as -25536.
inline int32_t LowWord(LParam value) { return int16_t(uint16_t(value & 0xFFFF)); }
inline int32_t HighWord(LParam value) { return int16_t(uint16_t((value >> 16) & 0xFFFF)); }

} // namespace Halvenmark::Platform
