#pragma once

#include <string>

#include "Resource/MaterialNode.h"

namespace Halvenmark::Fwd {

class ShadingBaseNode;

// The render side of a material node: its block's linked texture sources
// are asked to produce this frame, and the shading nodes below it give the
// shader text that every surface drawn with the material includes.
class MaterialNode : public HalvenmarkResource::MaterialNode
{
public:
    MaterialNode() = default;
    ~MaterialNode() override = default;

    // The base's paths, then the linked sources and the shading children
    // are marked, and the shading code is made again.
    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    // Each shading child in order rebuilds its text when it needs to; the
    // last one's text is the material's (each child's text covers its own
    // subtree). The block borrows the text (null when empty) and the node.
    void GenerateShadingCode() override;

    const std::string& GetShadingCode() const { return m_shadingCode; }

    std::string m_shadingCode;

private:
    // Video-processing sources process this frame and texture generators
    // generate, so the slots have a texture to take.
    void RequestLinkedSources();
};

} // namespace Halvenmark::Fwd
