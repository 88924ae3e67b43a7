/*
 * Lets a document place the four control points of an image warp, show or hide them, and replace
 * the shader. Eight float properties hold the points, declared and later bound by loops over the
 * same name table. The base update comes first in UpdateEngineNode, then the shader, the point
 * envelopes and the copied switch.
 */
#include "FwdFX/PostProcess/FwdFourPointImageWarpNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace FourPointWarpWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kShowControlPoints = "Show Control Points";
// Index i is twice the point number, plus one for Y, and it also selects the default and the
// m_points entry. For i = 5 that gives "Point 2 Y", default "1" and m_points[5]. The arrays must
// keep the same order.
constexpr const char* kPointNames[8] = {"Point 0 X", "Point 0 Y", "Point 1 X", "Point 1 Y",
                                        "Point 2 X", "Point 2 Y", "Point 3 X", "Point 3 Y"};
// Read in pairs, the points start at (0, 0), (1, 0), (0, 1) and (1, 1): row by row, not around the
// outline.
constexpr const char* kPointDefaults[8] = {"0", "0", "1", "0", "0", "1", "1", "1"};

} // namespace FourPointWarpWrapperDetail

FwdFourPointImageWarpNode::FwdFourPointImageWarpNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace FourPointWarpWrapperDetail;
    SetNodeShape(kNodeShape);
    AddIntProperty(kAttributes, kShowControlPoints, "0", &m_showControlPoints);
    for (int32_t i = 0; i < 8; ++i)
        AddFloatProperty(kPointsGroup, kPointNames[i], kPointDefaults[i], &m_points[i]);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Warps move the alpha channel too unless told not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

FwdFourPointImageWarpNode::~FwdFourPointImageWarpNode() = default;

void FwdFourPointImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace FourPointWarpWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FourPointImageWarpNode& target =
        ChooseEngineNode<Fwd::FourPointImageWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    for (int32_t i = 0; i < 8; ++i)
        BindPropertyEnvelope(kPointsGroup, kPointNames[i], 0, &target.m_points[i]);
    target.m_showControlPoints = m_showControlPoints;
}

bool FwdFourPointImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace FourPointWarpWrapperDetail;
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerSwitch(query, {kShowControlPoints}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
