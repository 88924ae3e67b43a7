#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::Scenegraph {

// A node without geometry of its own that supplies text to the text node.
// The text node walks its "Text String Nodes" links in order: the text of the
// last active source wins, and the sources' visibility factors multiply.
class TextStringNode : public BaseNode
{
public:
    static constexpr uint32_t kTextStringPrime = 1433;
    static constexpr uint32_t m_nodeTypeId = Core::BaseNode::m_nodeTypeId * kTextStringPrime;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }

    // The source's current text; the reference stays valid until the next
    // call.
    virtual const std::wstring& GetText() = 0;
    // Factor on the text node's visibility for this frame.
    virtual float GetVisibility() { return 1.0f; }

    // What the text node shows of its links at a scene time: the text of the
    // last linked source that is active then (unchanged when none is) and
    // the product of the active sources' factors (1 when none is).
    static void GatherLinkedText(const Core::NodeInput& links, float sceneTime, std::wstring& text,
                                 float& visibility);
};

// Each byte becomes one character; bytes of 0x80 and above are sign-extended,
// as the text node's glyph lookup expects of narrow text.
void WidenBytes(std::string_view bytes, std::wstring& out);
std::wstring WidenBytes(std::string_view bytes);

} // namespace Halvenmark::Scenegraph
