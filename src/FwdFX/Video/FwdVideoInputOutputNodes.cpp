#include "FwdFX/Video/FwdVideoInputOutputNodes.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoInputOutputWrapperDetail {

constexpr const char* kSourceType = "Source Type";

constexpr WrapperQueries::Option kSourceTypes[] = {{FwdVideoRenderSourceNode::kAllRendered, "All Rendered"},
                                                   {FwdVideoRenderSourceNode::kSolidGeometry, "Solid Geometry"}};
constexpr WrapperQueries::ChoiceProperty kRenderSourceChoices[] = {{kSourceType, kSourceTypes}};

} // namespace VideoInputOutputWrapperDetail

// ---- Rendered-video source -----------------------------------------------------------------

FwdVideoRenderSourceNode::FwdVideoRenderSourceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoInputOutputWrapperDetail;
    AddIntProperty(WrapperQueries::kAttributes, kSourceType, "0", &m_sourceType);
    SetName(kTypeName);
}

FwdVideoRenderSourceNode::~FwdVideoRenderSourceNode() = default;

void FwdVideoRenderSourceNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseVideoProcessingNode::Update(context);
    // The image it reads is drawn anew every frame. The source type is
    // written here rather than on edits for the same reason: nothing else
    // of the node is ever stale.
    m_node.m_forcedUpdate = true;
    m_node.m_solidGeometry = m_sourceType != kAllRendered ? 1 : 0;
}

bool FwdVideoRenderSourceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoInputOutputWrapperDetail;
    return WrapperQueries::AnswerChoice(query, kRenderSourceChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Video output renderer -----------------------------------------------------------------

FwdVideoRenderOutputNode::FwdVideoRenderOutputNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    SetName(kTypeName);
}

FwdVideoRenderOutputNode::~FwdVideoRenderOutputNode() = default;

// ---- Video-in source -----------------------------------------------------------------------

FwdVideoInSourceNode::FwdVideoInSourceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    SetName(kTypeName);
}

FwdVideoInSourceNode::~FwdVideoInSourceNode() = default;

void FwdVideoInSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    ForceEngineUpdate(&ChooseEngineNode<Fwd::VideoInSourceNode>(engineNode, m_node));
}

} // namespace Halvenmark::FwdFX
