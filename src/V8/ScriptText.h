#pragma once

#include <string>
#include <string_view>

// Text between scripts, which hand over and take UTF-8, and the engine's
// wide-character text (text nodes, feed entries). ASCII passes unchanged
// both ways.
namespace Halvenmark::V8 {

// One character per code point; every byte sequence that is no UTF-8 (a
// stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a code past U+10FFFF) becomes one U+FFFD.
std::wstring WidenScriptText(std::string_view utf8);

// UTF-8 of the characters; a surrogate pair counts as the one code point it
// encodes, and a lone surrogate or a value past U+10FFFF becomes U+FFFD.
std::string NarrowScriptText(std::wstring_view text);

} // namespace Halvenmark::V8
