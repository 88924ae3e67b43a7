/*
 * Exposes four centre and four corner points of an image warp as sixteen float properties and
 * binds each to an envelope of the engine node. Points are kept as flat arrays of eight, X before
 * Y, and the same index picks the default text, the member, the property name and the envelope.
 * Names are built from that index in both the constructor and the update, so the two must build
 * them alike.
 */
#include "FwdFX/PostProcess/FwdBezierImageWarpNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace BezierWarpWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kShowControlPoints = "Show Control Points";
// The values of the points as the property texts give them.
constexpr const char* kCentreDefaults[8] = {"0.33", "0.33", "0.66", "0.33", "0.33", "0.66", "0.66", "0.66"};
// Read in pairs, these are (0,0), (1,0), (0,1) and (1,1), the corners of the unit square row by
// row; the centre points follow the same order.
constexpr const char* kCornerDefaults[8] = {"0", "0", "1", "0", "0", "1", "1", "1"};

// "Point 0 X" ... "Point 3 Y": the names the points were stored under
// before they were told apart by their group.
std::string PointName(int32_t index)
{
    // Two entries make one point: index 5 gives 5 / 2 = 2 and is odd, hence "Point 2 Y".
    return "Point " + std::to_string(index / 2) + (index % 2 == 0 ? " X" : " Y");
}

} // namespace BezierWarpWrapperDetail

FwdBezierImageWarpNode::FwdBezierImageWarpNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace BezierWarpWrapperDetail;
    SetNodeShape(kNodeShape);
    AddIntProperty(kAttributes, kShowControlPoints, "0", &m_showControlPoints);
    for (int32_t i = 0; i < 8; ++i)
    {
        // For i = 5 the property is "Centre Point 2 Y", with the text "0.66" and the member
        // m_centrePoints[5].
        const std::string name = "Centre " + PointName(i);
        AddFloatProperty(kCentreGroup, name, kCentreDefaults[i], &m_centrePoints[i]);
        AddPropertyAlias(kCentreGroup, name, PointName(i));
    }
    for (int32_t i = 0; i < 8; ++i)
    {
        const std::string name = "Corner " + PointName(i);
        AddFloatProperty(kCornerGroup, name, kCornerDefaults[i], &m_cornerPoints[i]);
        // The corner loop gives the same aliases as the centre loop, such as "Point 2 Y" twice;
        // the group passed along tells them apart.
        AddPropertyAlias(kCornerGroup, name, PointName(i));
    }
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Warps move the alpha channel too unless told not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

FwdBezierImageWarpNode::~FwdBezierImageWarpNode() = default;

void FwdBezierImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace BezierWarpWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BezierImageWarpNode& target =
        ChooseEngineNode<Fwd::BezierImageWarpNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    for (int32_t i = 0; i < 8; ++i)
    {
        // The joined string is a temporary that lasts until this statement ends, so the pointer
        // from c_str() is valid for the call but must not be kept.
        BindPropertyEnvelope(kCentreGroup, ("Centre " + PointName(i)).c_str(), 0, &target.m_centrePoints[i]);
        BindPropertyEnvelope(kCornerGroup, ("Corner " + PointName(i)).c_str(), 0, &target.m_cornerPoints[i]);
    }
    // The switch is copied as an integer; unlike the points it has no envelope to follow.
    target.m_showControlPoints = m_showControlPoints;
}

bool FwdBezierImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace BezierWarpWrapperDetail;
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerSwitch(query, {kShowControlPoints}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
