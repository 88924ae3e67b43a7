/*
 * Publishes the settings of an image-driven particle affector as named properties and carries them
 * to an engine node. The constructor ties each property to a member; UpdateEngineNode later reads
 * those members, binds the float ones as envelopes and picks the texture or the video route by the
 * resource's real type. QueryProperty answers questions about options, widgets, resource classes
 * and ranges, first for its own names, then through the shared conventions, the choice tables and
 * the base class. Names are matched as text, so a renamed property has to change in the
 * constructor, the tables and the query together.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUImageAffectorNode.h"

#include <cstring>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Geometry/ImageFrameProperties.h"
#include "FwdFX/Resources/MediaResources.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::AnswerChoice;
using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::ChooseAffector;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

using ParticleAffectorWrappers::kBlending;
// Used for both the declared range and the range query, so the two limits stay equal.
constexpr float kMaxSpreadAngle = 180.0f;

// The codes are what the int properties store and the engine node receives; the labels are only
// text. Renumbering an entry changes the meaning of values already stored.
constexpr Option kModes[] = {{0, "Repel"}, {1, "Attract"}, {2, "Collision"}, {3, "Displace"}};
constexpr Option kSearchModes[] = {{0, "Pixels"}, {1, "Closest"}};
constexpr Option kPixelCullModes[] = {{0, "Alpha Channel"}, {1, "Luminance"}};
constexpr Option kImageAffectorBlendModes[] = {{0, "Add"}, {1, "Blend"}, {2, "Max"}};
constexpr ChoiceProperty kImageAffectorChoices[] = {{"Mode", kModes},
                                                    {"Image Search Mode", kSearchModes},
                                                    {"Pixel Cull/Thickness Mode", kPixelCullModes},
                                                    {"Blend Mode", kImageAffectorBlendModes}};

// Each row pairs a property (group and name) with the engine envelope it drives, named last. The
// two names may differ: "Velocity Scale" drives "Velocity Amount", and "Avi FPS" drives "Avi Fps".
constexpr EnvelopeBinding kImageAffectorBindings[] = {
    {kAttributes, "Spread Angle", 0, "Spread Angle"},
    {kAttributes, "Velocity Scale", 0, "Velocity Amount"},
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Avi FPS", 0, "Avi Fps"},
    {kAttributes, "Time Offset", 0, "Time Offset"},
    {kAttributes, "Alpha Threshold", 0, "Alpha Threshold"},
    {kAttributes, "Luminance Offset Scale", 0, "Luminance Offset Scale"},
    {kAttributes, "Thickness", 0, "Thickness"},
    {kAttributes, "Image Colour Adaption", 0, "Image Colour Adaption"},
    {kBlending, "Blend Weight", 0, "Blend Weight"},
};

// A movie kind no class of ours makes yet carries no video to play.
bool IsOtherMovieKind(const char* classId)
{
    // The null test must come before strcmp, which has no defined result for a null string; a null
    // id matches nothing.
    for (const char* id : kOtherMovieClassIds)
        if (classId && std::strcmp(classId, id) == 0)
            return true;
    return false;
}

} // namespace

// The default texts repeat the member initialisers in the header, such as "25" beside 25.0f for
// m_aviFps, so a changed default belongs in both places.
FwdParticleGPUImageAffectorNode::FwdParticleGPUImageAffectorNode()
{
    SetColour(ParticleAffectorWrappers::kNodeColour);
    AddResourceProperty(kAttributes, "Image", "0", &m_image);
    AddIntProperty(kAttributes, "Flip Image", "0", &m_flipImage);
    AddFloatProperty(kAttributes, "Velocity Scale", "1.0", &m_velocityScale);
    AddFloatProperty(kAttributes, "Spread Angle", "0", &m_spreadAngle);
    SetPropertyRange(kAttributes, "Spread Angle", 0.0f, kMaxSpreadAngle);
    AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    AddIntProperty(kAttributes, "Mode", "1", &m_mode);
    AddIntProperty(kAttributes, "Image Search Mode", "0", &m_imageSearchMode);
    m_conventions.DeclareLifeEffectCoeffs(*this);
    AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
    AddIntProperty(kAttributes, "Use Thickness", "0", &m_useThickness);
    AddFloatProperty(kAttributes, "Thickness", "1", &m_thickness);
    AddIntProperty(kAttributes, "Pixel Cull/Thickness Mode", "0", &m_pixelCullMode);
    AddFloatProperty(kAttributes, "Alpha Threshold", "0", &m_alphaThreshold);
    AddFloatProperty(kAttributes, "Image Colour Adaption", "0", &m_imageColourAdaption);
    AddFloatProperty(kAttributes, "Avi FPS", "25", &m_aviFps);
    AddFloatProperty(kAttributes, "Time Offset", "0", &m_timeOffset);
    AddFloatProperty(kAttributes, "Luminance Offset Scale", "0", &m_luminanceOffsetScale);
    m_conventions.DeclareShader(*this);
    AddIntProperty(kBlending, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kBlending, "Blend Weight", "1", &m_blendWeight);
    // A virtual call inside a constructor resolves to this class's own override, so a class
    // derived from this one would still get the name "Image Affector" here.
    SetName(GetNodeTypeName());
}

// m_image is a raw pointer and is not deleted here: the wrapper refers to the resource without
// owning it.
FwdParticleGPUImageAffectorNode::~FwdParticleGPUImageAffectorNode() = default;

void FwdParticleGPUImageAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The target is chosen from the node passed in and the wrapper's own m_node, so the writes
    // below go through this reference and not straight to m_node.
    Fwd::ParticleGPUImageAffectorNode& node = ChooseAffector(engineNode, m_node);
    BindNamedEnvelopes(*this, node, kImageAffectorBindings);
    node.m_mode = m_mode;
    node.m_imageSearchMode = m_imageSearchMode;
    node.m_blendMode = m_blendMode;
    const bool useThickness = m_useThickness != 0;
    // dynamic_cast gives null for a null pointer, so an unset image drops through both casts to
    // the last branch and still reaches the node as a null texture. A movie kind from the list
    // takes the video route with a null video instead. The last branch also takes any resource of
    // another type.
    if (auto* image = dynamic_cast<FXBase::Image*>(m_image))
        node.SetImageTexture(image->GetTexture(), useThickness);
    else if (auto* video = dynamic_cast<VideoResource*>(m_image))
        node.SetImageVideo(video->GetVideo(), useThickness);
    else if (m_image && IsOtherMovieKind(m_image->GetClassId()))
        node.SetImageVideo(nullptr, useThickness);
    else
        node.SetImageTexture(nullptr, useThickness);
    node.m_activeShader = m_conventions.GetCompiledShader();
    node.m_pixelCullMode = m_pixelCullMode;
    // The same flag has already gone out with the image or video call; both must come from the one
    // local so that they agree.
    node.m_useThickness = useThickness;
    node.m_flipImage = m_flipImage != 0;
}

bool FwdParticleGPUImageAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A query may come without a property. Its name then matches none of the tests below, and the
    // query moves on to the shared helpers.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    // Returning true means the query is answered. A break leaves it open, so a kind handled here
    // can still be answered further down for other property names.
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Use Thickness")
        {
            WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        if (WrapperQueries::IsOneOf(name, {"Use Thickness", "Flip Image", "Respawn Enabled", "Limit Emissions Per Pixel"}))
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        if (WrapperQueries::IsOneOf(name, {"Colour", "Colour Key"}))
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        if (name == "Spawn Mode")
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        break;
    // The classes listed here should stay in step with the types UpdateEngineNode can tell apart,
    // since a resource it does not recognise ends as a null texture.
    case FXBase::kQueryResourceClasses:
        if (name == "Image")
        {
            AppendImageAndMovieClassIds(query);
            return true;
        }
        if (name == "Motion Vector Video" || name == "Depth Video")
            return true;
        break;
    case FXBase::kQueryRange:
        if (name == "Spread Angle")
        {
            query.m_min = 0.0f;
            query.m_max = kMaxSpreadAngle;
            return true;
        }
        break;
    default:
        break;
    }
    // The order matters: || stops at the first helper that answers, so the choice tables are asked
    // only about what the conventions declined, and the base class comes last.
    if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kImageAffectorChoices))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
