/*
 * Connects seven document shading nodes to their engine counterparts through one shared pattern.
 * Each constructor declares the common properties and then its own, with members as storage. An
 * update calls the base, picks the target engine node, copies the integer choices into it and lets
 * ApplyCommon bind the floats as envelopes and mark the shader text dirty. Queries try the
 * wrapper's drop-down tables first and fall back to the base class. Group and property names link
 * declaring, binding and querying, so a renamed property has to change in each of those places.
 */
#include "FwdFX/Materials/FwdShadingNodes.h"

#include <initializer_list>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::Option;

constexpr const char* kCommon = ShadingNodeSettings::kGroup;
constexpr const char* kFractalGroup = FractalNoiseSettings::kGroup;
constexpr const char* kGridGroup = "Grid Attributes";
constexpr const char* kGradientGroup = "Gradient Attributes";
constexpr const char* kNoiseGroup = "Noise Attributes";
constexpr const char* kTextureGroup = "Texture Attributes";
constexpr const char* kNullGroup = "Null Attributes";

// In these tables the number is the value a drop-down offers. Updates copy it unchanged to the
// engine node, so renumbering an entry changes what the engine receives.
constexpr Option kMappingTypes[] = {{0, "World Position"},
                                    {1, "Object Local Position"},
                                    {2, "View-Space Position"},
                                    {3, "Texture Coordinate"},
                                    {4, "World Normal"}};
constexpr Option kOutputChannels[] = {{0, "Colour RGBA"}, {1, "Colour RGB"},         {2, "Colour Alpha"},
                                      {3, "Normal"},      {4, "Texture Coordinate"}, {5, "Position"}};
constexpr Option kBlendModes[] = {{0, "Replace"}, {1, "Add"}, {2, "Subtract"}, {3, "Multiply"},
                                  {4, "Blend"},   {5, "Max"}, {6, "Min"},      {7, "Screen"}};
constexpr Option kShaderPasses[] = {{0, "Vertex"}, {1, "Tessellation"}, {2, "Pixel"}};
// The one entry keeps number 2 from kShaderPasses, which is also the "Shader Pass" default, so a
// wrapper limited to the pixel stage starts on a listed option.
constexpr Option kPixelPassOnly[] = {{2, "Pixel"}};
// Numbering starts at 1 rather than 0, in line with the "Dimension" default of "1".
constexpr Option kDimensions[] = {{1, "1D"}, {2, "2D"}, {3, "3D"}};
constexpr Option kAxes[] = {{0, "X"}, {1, "Y"}, {2, "Z"}};
constexpr Option kNoiseTypes[] = {{0, "FBM"}, {1, "Turbulence"}, {2, "Ridged Multifractal"}, {3, "Marble"}};
constexpr Option kTextureChannels[] = {{0, "RGBA"}, {1, "Red"}, {2, "Green"},    {3, "Blue"},
                                       {4, "Alpha"}, {5, "RGB"}, {6, "Luminance"}};
constexpr Option kSwizzleMasks[] = {{0, "xyzw"}, {1, "x"}, {2, "y"}, {3, "z"},
                                    {4, "w"},    {5, "xyz (biased)"}, {6, "xyz (normalised biased)"}};

// One drop-down of a wrapper: its group, its name and its items.
struct Choice
{
    const char* group;
    const char* name;
    // Borrowed from one of the namespace-scope tables above, so copying a Choice copies no items
    // and nothing has to be freed.
    const Option* options;
    size_t count;
};

// The item count is deduced from the array type, so a table can grow without a separate count to
// keep in step: kMappingTypes yields 5 and kSwizzleMasks 7.
template <size_t N>
constexpr Choice MakeChoice(const char* group, const char* name, const Option (&options)[N])
{
    return Choice{group, name, options, N};
}

// Tried for every wrapper, in this order. "Shader Pass" is absent because its item list depends on
// the wrapper; AnswerChoices builds that one per call.
const Choice kCommonChoices[] = {
    MakeChoice(kCommon, "Mapping Type", kMappingTypes),
    MakeChoice(kCommon, "Output Channel", kOutputChannels),
    MakeChoice(kCommon, "Blend Mode", kBlendModes),
};

// Item lists (query kind 2) and the drop-down widget (kind 4) of the
// wrapper's choices; false for any other question.
bool AnswerChoices(FXBase::PropertyQuery& query, std::initializer_list<Choice> own, bool pixelPassOnly)
{
    // Leaving before anything is written keeps the query untouched, so the caller can hand it to
    // another handler or to the base.
    if (!query.m_property || (query.m_kind != FXBase::kQueryOptions && query.m_kind != FXBase::kQueryWidget))
        return false;
    const std::string& name = query.m_property->GetName();
    const Choice shaderPass = pixelPassOnly ? MakeChoice(kCommon, "Shader Pass", kPixelPassOnly)
                                            : MakeChoice(kCommon, "Shader Pass", kShaderPasses);
    // Name and group both have to match, since property names recur between groups, as "Scale"
    // does in the noise and fractal ones.
    auto answer = [&](const Choice& choice) {
        if (name != choice.name || !WrapperQueries::InGroup(*query.m_property, choice.group))
            return false;
        // A widget question gets only the widget type. An options question appends one entry per
        // item, with an empty middle string: "Axis" gives three, numbered 0 to 2.
        if (query.m_kind == FXBase::kQueryWidget)
            query.m_widget = FXBase::kWidgetChoice;
        else
            for (size_t i = 0; i < choice.count; ++i)
                query.m_options.push_back(
                    FXBase::PropertyOption{choice.options[i].first, std::string(), choice.options[i].second});
        return true;
    };
    // The first match ends the search, so a single call never appends two item lists.
    for (const Choice& choice : kCommonChoices)
        if (answer(choice))
            return true;
    if (answer(shaderPass))
        return true;
    for (const Choice& choice : own)
        if (answer(choice))
            return true;
    return false;
}

// The address of each field is handed over as the property's storage, so the settings have to live
// as long as the wrapper; callers pass a member of the wrapper itself. The default strings repeat
// the initial values in ShadingNodeSettings, and the two should be changed together.
void AddCommonProperties(FwdBaseNode& wrapper, ShadingNodeSettings& s)
{
    wrapper.AddIntProperty(kCommon, "Mapping Type", "0", &s.m_mappingType);
    wrapper.AddIntProperty(kCommon, "Output Channel", "0", &s.m_outputChannel);
    wrapper.AddIntProperty(kCommon, "Blend Mode", "0", &s.m_blendMode);
    wrapper.AddIntProperty(kCommon, "Shader Pass", "2", &s.m_shaderPass);
    wrapper.AddFloatProperty(kCommon, "Blend Amount", "1", &s.m_blendAmount);
}

// Used by both the fractal noise and the procedural constructor, so both declare the same names
// and defaults. ApplyFractal relies on that when it binds by name.
void AddFractalProperties(FwdBaseNode& wrapper, FractalNoiseSettings& f)
{
    wrapper.AddIntProperty(kFractalGroup, "Noise Type", "0", &f.m_noiseType);
    wrapper.AddFloatProperty(kFractalGroup, "Threshold", "0", &f.m_threshold);
    wrapper.AddFloatProperty(kFractalGroup, "Ramp Power", "1", &f.m_rampPower);
    wrapper.AddFloatProperty(kFractalGroup, "Scale", "1", &f.m_scale);
    wrapper.AddFloatProperty(kFractalGroup, "Offset Amount", "1", &f.m_offsetAmount);
    wrapper.AddIntProperty(kFractalGroup, "Num Octaves", "1", &f.m_numOctaves);
}

const Choice kFractalChoices[] = {MakeChoice(kFractalGroup, "Noise Type", kNoiseTypes)};

// The engine node the settings go to: the given one when it is a shading
// node of the wrapper's kind, else the wrapper's own.
template <typename Engine>
Engine& ShadingTarget(Scenegraph::BaseNode* given, Engine& owned)
{
    // The kind test admits any shading node and the cast then demands this exact engine type or
    // one derived from it. A gradient engine node given to the grid wrapper passes the first and
    // fails the second, so the grid's own node is used; a null argument ends there too.
    Engine* node = given && given->IsAKindOf(Fwd::ShadingBaseNode::m_nodeTypeId) ? dynamic_cast<Engine*>(given)
                                                                                  : nullptr;
    return node ? *node : owned;
}

// A float property of the wrapper and the engine envelope it drives.
struct ShadingEnvelopeBinding
{
    const char* group;
    const char* property;
    Scenegraph::Envelope* envelope;
};

// The common choices, the own floats in table order, then "Blend Amount"
// last; the text is then rebuilt on the next look.
void ApplyCommon(FwdBaseNode& wrapper, const ShadingNodeSettings& s, Fwd::ShadingBaseNode& node,
                 std::initializer_list<ShadingEnvelopeBinding> bindings)
{
    // These integers are copied, not bound, so a changed choice reaches the engine node only
    // through another update.
    node.m_blendMode = s.m_blendMode;
    node.m_outputChannel = s.m_outputChannel;
    node.m_shaderStage = s.m_shaderPass;
    // Group and name have to be spelled as in the constructor. The wrapper's float members are not
    // read here; the values travel through the envelopes.
    for (const ShadingEnvelopeBinding& b : bindings)
        wrapper.BindPropertyEnvelope(b.group, b.property, 0, b.envelope);
    wrapper.BindPropertyEnvelope(kCommon, "Blend Amount", 0, &node.m_blendAmount);
    // Set on every update, even one where only a float was edited, since no old value is compared.
    node.m_codeDirty = true;
}

// The exact name keeps "Texture Channel" out, and the group check keeps out a "Texture" declared
// elsewhere.
bool AnswerTextureResource(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryResourceClasses || !query.m_property ||
        query.m_property->GetName() != "Texture" || !WrapperQueries::InGroup(*query.m_property, kTextureGroup))
        return false;
    query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
    return true;
}

// The fractal noise and the procedural shading nodes take the same settings
// into engine nodes of different classes.
template <typename Engine>
void ApplyFractal(FwdBaseNode& wrapper, const ShadingNodeSettings& s, const FractalNoiseSettings& f, Engine& node)
{
    // ApplyCommon does not write the mapping type, so it is set here, as each of the other updates
    // does for its own node.
    node.m_mappingType = s.m_mappingType;
    node.m_octaves = f.m_numOctaves;
    node.m_noiseType = f.m_noiseType;
    // Some engine fields are named differently from the document's properties: "Scale" drives
    // m_noiseScale and "Offset Amount" drives m_offsetScale.
    ApplyCommon(wrapper, s, node,
                {{kFractalGroup, "Threshold", &node.m_threshold},
                 {kFractalGroup, "Ramp Power", &node.m_rampPower},
                 {kFractalGroup, "Scale", &node.m_noiseScale},
                 {kFractalGroup, "Offset Amount", &node.m_offsetScale}});
}

// Both fractal wrappers answer through here, which keeps their drop-downs identical. The false
// keeps all three shader passes on offer.
bool AnswerFractalQuery(FXBase::PropertyQuery& query)
{
    return AnswerChoices(query, {kFractalChoices[0]}, false);
}

} // namespace

// ---- Grid ----------------------------------------------------------------------------

FwdGridShadingNode::FwdGridShadingNode()
{
    AddCommonProperties(*this, m_settings);
    AddFloatProperty(kGridGroup, "Line Width", "0.1", &m_lineWidth);
    AddFloatProperty(kGridGroup, "Contrast", "0.5", &m_contrast);
    AddFloatProperty(kGridGroup, "Hardness", "1.0", &m_hardness);
    AddIntProperty(kGridGroup, "Dimension", "1", &m_dimension);
    // A virtual call made in a constructor reaches this class's override, so the name becomes
    // "Grid" even if a further class derives from this one.
    SetName(GetNodeTypeName());
}

FwdGridShadingNode::~FwdGridShadingNode() = default;

void FwdGridShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Resolved once, so the copied choices and the envelope addresses below all belong to the same
    // engine node.
    Fwd::GridShadingNode& node = ShadingTarget(engineNode, m_node);
    node.m_mappingType = m_settings.m_mappingType;
    node.m_dimension = m_dimension;
    ApplyCommon(*this, m_settings, node,
                {{kGridGroup, "Line Width", &node.m_lineWidth},
                 {kGridGroup, "Contrast", &node.m_contrast},
                 {kGridGroup, "Hardness", &node.m_hardness}});
}

bool FwdGridShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The final true narrows "Shader Pass" to the pixel entry; the other wrappers pass false and
    // list every stage.
    if (AnswerChoices(query, {MakeChoice(kGridGroup, "Dimension", kDimensions)}, true))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// ---- Gradient ------------------------------------------------------------------------

FwdGradientShadingNode::FwdGradientShadingNode()
{
    AddCommonProperties(*this, m_settings);
    // By default the range runs from 0 to 1 with power 1 along axis 0, which kAxes labels "X".
    AddFloatProperty(kGradientGroup, "Min Position", "0", &m_minPosition);
    AddFloatProperty(kGradientGroup, "Max Position", "1", &m_maxPosition);
    AddFloatProperty(kGradientGroup, "Power", "1.0", &m_power);
    AddIntProperty(kGradientGroup, "Axis", "0", &m_axis);
    SetName(GetNodeTypeName());
}

FwdGradientShadingNode::~FwdGradientShadingNode() = default;

void FwdGradientShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::GradientShadingNode& node = ShadingTarget(engineNode, m_node);
    node.m_mappingType = m_settings.m_mappingType;
    // The axis is copied as a plain number, while the range and the power below are bound as
    // envelopes and so can be animated.
    node.m_axis = m_axis;
    ApplyCommon(*this, m_settings, node,
                {{kGradientGroup, "Min Position", &node.m_minPosition},
                 {kGradientGroup, "Max Position", &node.m_maxPosition},
                 {kGradientGroup, "Power", &node.m_power}});
}

bool FwdGradientShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerChoices(query, {MakeChoice(kGradientGroup, "Axis", kAxes)}, false))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// ---- Noise ---------------------------------------------------------------------------

FwdNoiseShadingNode::FwdNoiseShadingNode()
{
    AddCommonProperties(*this, m_settings);
    AddFloatProperty(kNoiseGroup, "Amount", "1", &m_amount);
    AddFloatProperty(kNoiseGroup, "Intensity", "1", &m_intensity);
    // The fractal group has a "Scale" of its own, so a lookup for this one has to give the noise
    // group as well.
    AddFloatProperty(kNoiseGroup, "Scale", "1", &m_scale);
    SetName(GetNodeTypeName());
}

FwdNoiseShadingNode::~FwdNoiseShadingNode() = default;

void FwdNoiseShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::NoiseShadingNode& node = ShadingTarget(engineNode, m_node);
    node.m_mappingType = m_settings.m_mappingType;
    ApplyCommon(*this, m_settings, node,
                {{kNoiseGroup, "Amount", &node.m_amount},
                 {kNoiseGroup, "Intensity", &node.m_intensity},
                 {kNoiseGroup, "Scale", &node.m_noiseScale}});
}

bool FwdNoiseShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // There are no drop-downs of its own: the empty list leaves the four common ones, "Shader
    // Pass" included.
    if (AnswerChoices(query, {}, false))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// ---- Fractal Noise -------------------------------------------------------------------

FwdFractalNoiseShadingNode::FwdFractalNoiseShadingNode()
{
    AddCommonProperties(*this, m_settings);
    AddFractalProperties(*this, m_fractal);
    SetName(GetNodeTypeName());
}

FwdFractalNoiseShadingNode::~FwdFractalNoiseShadingNode() = default;

void FwdFractalNoiseShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // ShadingTarget deduces the engine class from m_node, and its result in turn selects the
    // ApplyFractal instance.
    ApplyFractal(*this, m_settings, m_fractal, ShadingTarget(engineNode, m_node));
}

bool FwdFractalNoiseShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The base is asked only when the drop-down tables had no answer.
    return AnswerFractalQuery(query) || FwdBaseNode::QueryProperty(query);
}

// ---- Texture -------------------------------------------------------------------------

FwdTextureShadingNode::FwdTextureShadingNode()
{
    AddCommonProperties(*this, m_settings);
    AddResourceProperty(kTextureGroup, "Texture", "0", &m_texture);
    AddIntProperty(kTextureGroup, "Texture Channel", "0", &m_textureChannel);
    AddFloatProperty(kTextureGroup, "Intensity", "1", &m_intensity);
    AddFloatProperty(kTextureGroup, "UV Scale X", "1", &m_uvScaleX);
    AddFloatProperty(kTextureGroup, "UV Scale Y", "1", &m_uvScaleY);
    AddFloatProperty(kTextureGroup, "UV Offset X", "0", &m_uvOffsetX);
    AddFloatProperty(kTextureGroup, "UV Offset Y", "0", &m_uvOffsetY);
    SetName(GetNodeTypeName());
}

FwdTextureShadingNode::~FwdTextureShadingNode() = default;

void FwdTextureShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::TextureShadingNode& node = ShadingTarget(engineNode, m_node);
    node.m_mappingType = m_settings.m_mappingType;
    node.m_textureChannel = m_textureChannel;
    // The image is resolved again at each update. A cast that fails stores null, which drops a
    // texture set earlier.
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(m_texture);
    node.m_texture = image ? image->GetTexture() : nullptr;
    ApplyCommon(*this, m_settings, node,
                {{kTextureGroup, "Intensity", &node.m_intensity},
                 {kTextureGroup, "UV Scale X", &node.m_uvScaleX},
                 {kTextureGroup, "UV Scale Y", &node.m_uvScaleY},
                 {kTextureGroup, "UV Offset X", &node.m_uvOffsetX},
                 {kTextureGroup, "UV Offset Y", &node.m_uvOffsetY}});
}

bool FwdTextureShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The two handlers take different query kinds, options or widget in the first and resource
    // classes in the second, so their order does not affect the answer.
    if (AnswerChoices(query, {MakeChoice(kTextureGroup, "Texture Channel", kTextureChannels)}, false) ||
        AnswerTextureResource(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// ---- Null ----------------------------------------------------------------------------

FwdNullShadingNode::FwdNullShadingNode()
{
    AddCommonProperties(*this, m_settings);
    AddIntProperty(kNullGroup, "Swizzle Mask", "0", &m_swizzleMask);
    SetName(GetNodeTypeName());
}

FwdNullShadingNode::~FwdNullShadingNode() = default;

void FwdNullShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::NullShadingNode& node = ShadingTarget(engineNode, m_node);
    node.m_mappingType = m_settings.m_mappingType;
    node.m_swizzle = m_swizzleMask;
    // With no floats of its own, the empty table leaves "Blend Amount" as the one envelope bound.
    // The call is still needed for the common choices and the dirty mark, without which a new
    // swizzle would not prompt a rebuild of the text.
    ApplyCommon(*this, m_settings, node, {});
}

bool FwdNullShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerChoices(query, {MakeChoice(kNullGroup, "Swizzle Mask", kSwizzleMasks)}, false))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// ---- Procedural ----------------------------------------------------------------------

FwdProceduralShadingNode::FwdProceduralShadingNode()
{
    AddCommonProperties(*this, m_settings);
    // The names match those of the fractal noise wrapper, but the storage is this object's own
    // m_fractal, so editing one node leaves the other alone.
    AddFractalProperties(*this, m_fractal);
    SetName(GetNodeTypeName());
}

FwdProceduralShadingNode::~FwdProceduralShadingNode() = default;

void FwdProceduralShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Only the deduced engine class differs from the fractal noise update, so a field newly
    // written in ApplyFractal has to exist in both engine classes.
    ApplyFractal(*this, m_settings, m_fractal, ShadingTarget(engineNode, m_node));
}

bool FwdProceduralShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A float such as "Threshold" is in no drop-down table, so questions about it fall through to
    // the base.
    return AnswerFractalQuery(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
