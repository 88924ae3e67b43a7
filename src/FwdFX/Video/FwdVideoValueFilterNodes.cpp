/*
 * Carries the document's settings for the single-image video filters over to the engine nodes that
 * do the filtering. Each constructor registers its properties together with the wrapper fields
 * that hold them. UpdateEngineNode then runs the base's update, picks the engine node to write,
 * binds float settings to that node's fields as envelopes, copies integers and resources directly,
 * and ends by setting m_forcedUpdate. Where a property needs a choice list or a resource class,
 * QueryProperty answers for it first and leaves other queries to the base. The two shader filters
 * share one template, instantiated at the end.
 */
#include "FwdFX/Video/FwdVideoValueFilterNodes.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Video/FwdVideoFilterSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoValueFilterWrapperDetail {

using WrapperQueries::kAttributes;

// These names serve both the registration in a constructor and the matching in QueryProperty.
// Sharing one constant keeps the two the same; with differing names the query would no longer find
// its property.
constexpr const char* kMode = "Mode";
constexpr const char* kColourImage = "Colour Image";
constexpr const char* kShader = "Shader";

// The number of an option is what the document stores and what reaches the engine unchanged:
// choosing "Sobel" gives m_mode 1, and UpdateEngineNode writes 1 to the engine's m_mode.
// Renumbering an entry would therefore change the meaning of stored settings.
constexpr WrapperQueries::Option kEdgeModes[] = {{0, "Simple"}, {1, "Sobel"}, {2, "Canny"}};
constexpr WrapperQueries::ChoiceProperty kEdgeChoices[] = {{kMode, kEdgeModes}};

} // namespace VideoValueFilterWrapperDetail

// ---- Edge detect -----------------------------------------------------------------------

FwdVideoEdgeDetectNode::FwdVideoEdgeDetectNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoValueFilterWrapperDetail;
    // The default texts repeat the field initialisers in the header, such as "0.05" for
    // m_threshold = 0.05f. Change both together, so that a new node and its property agree.
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddFloatProperty(kAttributes, "Threshold", "0.05", &m_threshold);
    AddFloatProperty(kAttributes, "Scale", "10.0", &m_scale);
    AddIntProperty(kAttributes, "Width", "1", &m_width);
    SetName(kTypeName);
}

FwdVideoEdgeDetectNode::~FwdVideoEdgeDetectNode() = default;

void FwdVideoEdgeDetectNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoValueFilterWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoEdgeDetectNode& target = ChooseEngineNode<Fwd::VideoEdgeDetectNode>(engineNode, m_node);
    // The binding is given the address of the chosen engine node's field, not of the wrapper's own
    // m_threshold. The group and name must match those registered in the constructor.
    BindPropertyEnvelope(kAttributes, "Threshold", 0, &target.m_threshold);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &target.m_scale);
    // The integers have no envelope: they are plain copies, so the target sees a new mode or width
    // only when this method runs again.
    target.m_mode = m_mode;
    target.m_kernelWidth = m_width;
    target.m_forcedUpdate = true;
}

bool FwdVideoEdgeDetectNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The base is asked only when the query is not about the "Mode" choices, because || stops at
    // the first true answer.
    return WrapperQueries::AnswerChoice(query, VideoValueFilterWrapperDetail::kEdgeChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Bit crush -------------------------------------------------------------------------

FwdVideoBitCrushNode::FwdVideoBitCrushNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    // The count is registered as a float, although it counts levels, which lets UpdateEngineNode
    // bind it as an envelope like the other float settings.
    AddFloatProperty(VideoValueFilterWrapperDetail::kAttributes, "Level Count", "8", &m_levelCount);
    SetName(kTypeName);
}

FwdVideoBitCrushNode::~FwdVideoBitCrushNode() = default;

void FwdVideoBitCrushNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoBitCrushNode& target = ChooseEngineNode<Fwd::VideoBitCrushNode>(engineNode, m_node);
    BindPropertyEnvelope(VideoValueFilterWrapperDetail::kAttributes, "Level Count", 0, &target.m_crushLevelCount);
    target.m_forcedUpdate = true;
}

// ---- Recolour --------------------------------------------------------------------------

FwdVideoRecolourNode::FwdVideoRecolourNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoValueFilterWrapperDetail;
    AddResourceProperty(kAttributes, kColourImage, "0", &m_colourImage);
    AddFloatProperty(kAttributes, "Input Scale", "1", &m_inputScale);
    AddFloatProperty(kAttributes, "Input Offset", "0", &m_inputOffset);
    SetName(kTypeName);
}

FwdVideoRecolourNode::~FwdVideoRecolourNode() = default;

void FwdVideoRecolourNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoValueFilterWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoRecolourNode& target = ChooseEngineNode<Fwd::VideoRecolourNode>(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, "Input Scale", 0, &target.m_inputScale);
    BindPropertyEnvelope(kAttributes, "Input Offset", 0, &target.m_inputOffset);
    // The stored pointer is a plain Resource and may be of any class, so it is narrowed to an
    // Image here. A null result leaves the palette null.
    const FXBase::Image* image =
        VideoFilterWrappers::AcceptedResource<FXBase::Image>(m_colourImage, VideoFilterWrappers::kImageClassId);
    // Assigned on both outcomes, so a palette from an earlier update does not stay on the target
    // once the image is cleared.
    target.m_paletteTexture = image ? image->GetTexture() : nullptr;
    target.m_forcedUpdate = true;
}

bool FwdVideoRecolourNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return VideoFilterWrappers::AnswerResourceClass(query, VideoValueFilterWrapperDetail::kColourImage,
                                                    VideoFilterWrappers::kImageClassId) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Histogram normalise -------------------------------------------------------------

FwdVideoHistogramNormaliseNode::FwdVideoHistogramNormaliseNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    AddFloatProperty(VideoValueFilterWrapperDetail::kAttributes, "Min Level", "0", &m_minLevel);
    AddFloatProperty(VideoValueFilterWrapperDetail::kAttributes, "Max Level", "1", &m_maxLevel);
    SetName(kTypeName);
}

FwdVideoHistogramNormaliseNode::~FwdVideoHistogramNormaliseNode() = default;

void FwdVideoHistogramNormaliseNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoValueFilterWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoHistogramNormaliseNode& target = ChooseEngineNode<Fwd::VideoHistogramNormaliseNode>(engineNode, m_node);
    // The two levels are bound independently, and nothing here keeps the minimum below the
    // maximum.
    BindPropertyEnvelope(kAttributes, "Min Level", 0, &target.m_minLevel);
    BindPropertyEnvelope(kAttributes, "Max Level", 0, &target.m_maxLevel);
    target.m_forcedUpdate = true;
}

// ---- Extract detail --------------------------------------------------------------------

FwdVideoExtractDetailNode::FwdVideoExtractDetailNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    AddIntProperty(VideoValueFilterWrapperDetail::kAttributes, "Detail Blur Level", "1", &m_detailBlurLevel);
    AddFloatProperty(VideoValueFilterWrapperDetail::kAttributes, "Difference Scale", "1", &m_differenceScale);
    SetName(kTypeName);
}

FwdVideoExtractDetailNode::~FwdVideoExtractDetailNode() = default;

void FwdVideoExtractDetailNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoExtractDetailNode& target = ChooseEngineNode<Fwd::VideoExtractDetailNode>(engineNode, m_node);
    // The blur level is an integer and is copied as it stands, so the default "1" gives the engine
    // m_levels = 1. Only the difference scale can follow an envelope.
    target.m_levels = m_detailBlurLevel;
    BindPropertyEnvelope(VideoValueFilterWrapperDetail::kAttributes, "Difference Scale", 0,
                         &target.m_differenceScale);
    target.m_forcedUpdate = true;
}

// ---- DXT compress, frequency filter --------------------------------------------------

template <typename Engine>
FwdVideoShaderFilterNode<Engine>::FwdVideoShaderFilterNode(const char* typeName)
    : FwdBaseVideoProcessingNode(typeName, true, true, true)
{
    AddResourceProperty(VideoValueFilterWrapperDetail::kAttributes, VideoValueFilterWrapperDetail::kShader, "0",
                        &m_shader);
    // The name comes in as a parameter because this constructor runs before the derived class
    // exists: a virtual call to GetNodeTypeName from here would not reach the derived override.
    SetName(typeName);
}

template <typename Engine>
void FwdVideoShaderFilterNode<Engine>::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Engine& target = ChooseEngineNode<Engine>(engineNode, m_node);
    // Written on every update, so clearing the resource clears the
    // replacement at once.
    const ShaderResource* shader =
        VideoFilterWrappers::AcceptedResource<ShaderResource>(m_shader, VideoFilterWrappers::kShaderClassId);
    target.m_replacementShader = shader ? shader->GetShaderInstance() : nullptr;
    target.m_forcedUpdate = true;
}

template <typename Engine>
bool FwdVideoShaderFilterNode<Engine>::QueryProperty(FXBase::PropertyQuery& query)
{
    return VideoFilterWrappers::AnswerResourceClass(query, VideoValueFilterWrapperDetail::kShader,
                                                    VideoFilterWrappers::kShaderClassId) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// The member bodies above are visible only in this source, and the header declares these
// instantiations extern. Another engine type needs a line here and its extern counterpart in the
// header, or its users fail to link. The lines must stay below the definitions, since only members
// already defined are instantiated.
template class FwdVideoShaderFilterNode<Fwd::VideoDXTCompressNode>;
template class FwdVideoShaderFilterNode<Fwd::VideoFrequencyFilterNode>;

} // namespace Halvenmark::FwdFX
