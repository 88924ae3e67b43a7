/*
 * Collects the shader text of a material from its shading children and wakes the texture sources
 * linked to it. A transform path rebuild marks the sources and the direct shading children, then
 * calls GenerateShadingCode, which regenerates stale children and lends the result to the
 * parameter block.
 */
#include "Fwd/Materials/MaterialNode.h"

#include "Fwd/Materials/ShadingBaseNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

void MaterialNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    HalvenmarkResource::MaterialNode::BuildTransformPaths(parent);
    RequestLinkedSources();
    // The children's text is stale once the graph changed around them.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        // Marking direct children is enough, because GenerateCode walks a child's whole shading
        // subtree.
        if (auto* shading = AsKind<ShadingBaseNode>(GetChild(i)))
            shading->m_codeDirty = true;
    }
    GenerateShadingCode();
}

void MaterialNode::RequestLinkedSources()
{
    for (Scenegraph::NodeInput& input : m_parameters.m_textureInputs)
    {
        for (int32_t k = 0; k < input.GetNumNodes(); ++k)
        {
            Core::BaseNode* node = input.GetNode(k);
            if (!node || !node->m_enabled)
                continue;
            if (auto* video = AsKind<VideoProcessingBaseNode>(node))
                video->m_outputNeeded = 1;
            else if (auto* generator = AsKind<BaseGeneratorNode>(node))
                generator->m_requested = true;
        }
    }
}

void MaterialNode::GenerateShadingCode()
{
    ShadingBaseNode* last = nullptr;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* shading = AsKind<ShadingBaseNode>(GetChild(i));
        if (!shading)
            continue;
        // Generating clears the flags of the child's whole shading subtree, so an unchanged graph
        // costs only the NeedsRebuild walk.
        if (shading->NeedsRebuild())
            shading->GenerateCode();
        last = shading;
    }
    // Runs every frame: the text is only copied when it changed, so the
    // block's borrowed pointer stays put from frame to frame.
    static const std::string kNoCode;
    const std::string& code = last ? last->m_generatedCode : kNoCode;
    if (m_shadingCode != code)
        m_shadingCode = code;
    m_parameters.m_shadingNode = last;
    // Taken after the copy above, since assigning m_shadingCode can move its buffer and leave an
    // earlier pointer dangling.
    m_parameters.m_shadingCode = m_shadingCode.empty() ? nullptr : m_shadingCode.c_str();
}

} // namespace Halvenmark::Fwd
