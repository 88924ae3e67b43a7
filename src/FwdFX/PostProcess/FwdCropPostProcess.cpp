/*
 * Publishes the four crop edges as float properties and binds them to the engine's crop envelopes.
 * One edge order, left, right, top, bottom, links the name table, the member array and the
 * envelope list.
 */
#include "FwdFX/PostProcess/FwdCropPostProcess.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace CropWrapperDetail {

struct Edge
{
    const char* name;
    const char* defaultText;
};
// Index 1, for example, is "Crop Right" with default "1", stored in m_edges[1] (1.0f) and bound to
// m_cropRight. Reordering one list alone would cross the edges.
constexpr Edge kEdges[4] = {{"Crop Left", "0"}, {"Crop Right", "1"}, {"Crop Top", "0"}, {"Crop Bottom", "1"}};

} // namespace CropWrapperDetail

FwdCropPostProcessNode::FwdCropPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    for (int i = 0; i < 4; ++i)
        AddFloatProperty(WrapperQueries::kCrop, CropWrapperDetail::kEdges[i].name,
                         CropWrapperDetail::kEdges[i].defaultText, &m_edges[i]);
    SetName(kTypeName);
}

FwdCropPostProcessNode::~FwdCropPostProcessNode() = default;

void FwdCropPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::CropPostProcessNode& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // The addresses come from the chosen target, so this list has to be built after
    // ChooseEngineNode.
    Core::Envelope* const envelopes[4] = {&target.m_cropLeft, &target.m_cropRight, &target.m_cropTop,
                                          &target.m_cropBottom};
    for (int i = 0; i < 4; ++i)
        BindPropertyEnvelope(WrapperQueries::kCrop, CropWrapperDetail::kEdges[i].name, 0, envelopes[i]);
}

} // namespace Halvenmark::FwdFX
