/*
 * Merges linked text sources into one string and one visibility factor, and widens narrow text for
 * the wide strings that sources hand out.
 */
#include "Scenegraph/Text/TextStringNode.h"

#include "Core/System/NodeInput.h"

namespace Halvenmark::Scenegraph {

void TextStringNode::GatherLinkedText(const Core::NodeInput& links, float sceneTime, std::wstring& text,
                                      float& visibility)
{
    // Reset on entry, unlike text, so a factor left from an earlier call does not carry over.
    visibility = 1.0f;
    for (int32_t i = 0; i < links.GetNumNodes(); ++i)
    {
        Core::BaseNode* linked = links.GetNode(i);
        if (!linked || !linked->IsAKindOf(kTextStringPrime))
            continue;
        auto* source = dynamic_cast<TextStringNode*>(linked);
        if (!source || !source->HasActiveFlag() || !source->IsInTimeWindow(sceneTime))
            continue;
        text = source->GetText();
        visibility *= source->GetVisibility();
    }
}

void WidenBytes(std::string_view bytes, std::wstring& out)
{
    out.resize(bytes.size());
    // Going through signed char gives the same result where plain char is unsigned: byte 0xE9
    // becomes -23, which is 0xFFE9 in a 16-bit wchar_t.
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<wchar_t>(static_cast<signed char>(bytes[i]));
}

std::wstring WidenBytes(std::string_view bytes)
{
    std::wstring out;
    WidenBytes(bytes, out);
    return out;
}

} // namespace Halvenmark::Scenegraph
