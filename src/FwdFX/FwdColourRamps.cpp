/*
 * Connects two colour ramps of the document to the engine nodes they own. For the colour ramp,
 * OnPropertyChanged writes the new value to storage, settles the preview switches on this node and
 * across its layer, and adds or removes colour properties. UpdateEngineNode separately copies
 * mode, previews and colours into the engine node, while the colour count gets there through
 * SetControlPointCount. The PNG exports read the engine node, not the properties, so they show the
 * colours last handed to it. The image ramp only passes on its texture and selection position.
 */
#include "FwdFX/FwdColourRamps.h"

#include <algorithm>

#include "Core/System/StringUtils.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr const char* kColours = "Colours";
constexpr const char* kPreview = "Preview In Viewport";
constexpr const char* kPreviewAlpha = "Preview Alpha In Viewport";
constexpr const char* kNumControlPoints = "Num Control Points";
constexpr uint32_t kRampColour = 0xE6DC8A;
constexpr uint32_t kMaxColours = Fwd::ColourRampNode::kMaxColours;

// Value 2 has no entry here; the list for images gives it to Spatial Grid. Choices must therefore
// be matched by number and not by position in the list.
constexpr Option kSelectionModes[] = {{0, "Individual Colours"}, {1, "Gradient"}, {3, "Single Colour Index"}};
constexpr Option kImageSelectionModes[] = {
    {0, "Individual Colours"}, {1, "Gradient"}, {2, "Spatial Grid"}, {3, "Single Colour Selection"}};

// Numbering starts at zero, so the first two colours are "Colour 0" and "Colour 1". Adding,
// finding and binding a colour property all go through this name.
std::string ColourName(uint32_t i)
{
    return Core::FormatString("Colour %d", static_cast<int>(i));
}

// Clamps first, because converting a float outside the byte's range is undefined. The fraction is
// cut off, not rounded: 0.5 gives 127.5 and so 127, and only 1.0 or more gives 255.
uint8_t ToByte(float channel)
{
    return static_cast<uint8_t>(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
}

// A switch set to off on another node: its text, then its storage.
void SwitchOff(FXBase::Node& node, const char* name)
{
    if (FXBase::Property* property = node.FindProperty(kAttributes, name))
    {
        property->SetValueString("0");
        property->Update(0.0f, true);
    }
}

} // namespace

// ---- Colour Ramp ------------------------------------------------------------------------

FwdColourRamp::FwdColourRamp()
{
    // Fills every row, not just the two with properties below: the array has no initialiser,
    // UpdateEngineNode copies all rows, and SetControlPointCount prints a row as the starting text
    // of a new property.
    for (auto& colour : m_colourValues)
        std::fill(colour, colour + 4, 1.0f);
    SetColour(kRampColour);
    AddIntProperty(kAttributes, kPreview, "0", &m_previewInViewport);
    AddIntProperty(kAttributes, kPreviewAlpha, "0", &m_previewAlphaInViewport);
    AddIntProperty(kAttributes, kNumControlPoints, "2", &m_numControlPoints);
    AddIntProperty(kAttributes, "Selection Mode", "0", &m_selectionMode);
    AddFloatProperty(kAttributes, "Single Colour Index", "0", &m_singleColourIndex);
    // Two colours match the "2" that Num Control Points starts with; later changes go through
    // SetControlPointCount.
    for (uint32_t i = 0; i < 2; ++i)
        AddFloatProperty(kColours, ColourName(i), "1,1,1,1", m_colourValues[i]);
    SetName("Colour Ramp");
}

FwdColourRamp::~FwdColourRamp() = default;

void FwdColourRamp::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ColourRampNode& ramp = m_node;
    ramp.m_selectionMode = m_selectionMode;
    ramp.m_previewInViewport = m_previewInViewport != 0 ? 1 : 0;
    ramp.m_previewAlphaInViewport = m_previewAlphaInViewport != 0 ? 1 : 0;
    for (uint32_t i = 0; i < kMaxColours; ++i)
    {
        const float* value = m_colourValues[i];
        ramp.m_colours[i] = Core::Vector4(value[0], value[1], value[2], value[3]);
        ramp.m_texturesDirty = 1;
        // Four envelope slots a colour, one a channel: channel 1 of Colour 2 lands in slot 2 * 4 +
        // 1 = 9.
        for (uint32_t c = 0; c < 4; ++c)
            BindPropertyEnvelopeByString(kColours, ColourName(i), c, &ramp.m_colourEnvelopes[i * 4 + c]);
    }
    BindPropertyEnvelope(kAttributes, "Single Colour Index", 0, &ramp.m_singleColourIndex);
}

void FwdColourRamp::OnPropertyChanged(FXBase::Property* property)
{
    // A null property goes straight to the base, since everything below dereferences it.
    if (!property)
        return FwdBaseModifier::OnPropertyChanged(property);
    // The storage first, so that the rules below see the new value.
    property->Update(0.0f, true);
    const std::string name = property->GetName();
    const bool preview = name == kPreview;
    const bool previewAlpha = name == kPreviewAlpha;
    // The two previews exclude each other.
    if (preview && m_previewInViewport == 1)
        SwitchOff(*this, kPreviewAlpha);
    else if (previewAlpha && m_previewAlphaInViewport == 1)
        SwitchOff(*this, kPreview);
    // Runs for a change of either switch, to on or to off. The other ramps are cleared after this
    // node's own pair is settled.
    if (preview || previewAlpha)
        StopOtherPreviews();
    // Removal touches the Colours group only, so the changed property, here the count itself, is
    // still there for the base call below.
    if (name == kNumControlPoints)
        SetControlPointCount(m_numControlPoints);
    FwdBaseModifier::OnPropertyChanged(property);
}

void FwdColourRamp::StopOtherPreviews()
{
    FXBase::Layer* layer = GetLayer();
    if (!layer)
        return;
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    for (FXBase::Node* node : nodes)
    {
        if (!node || node == this)
            continue;
        Scenegraph::BaseNode* engine = node->GetEngineNode();
        // The engine node's type picks out the ramps. Names would not do, because video-processing
        // nodes call their preview switches the same.
        if (!engine || !engine->IsAKindOf(Fwd::ColourRampNode::m_nodeTypeId))
            continue;
        SwitchOff(*node, kPreview);
        SwitchOff(*node, kPreviewAlpha);
        // SwitchOff changes only the document side of the other ramp; this call carries the
        // cleared switches to its engine node.
        node->UpdateEngineNode(engine);
    }
}

void FwdColourRamp::SetControlPointCount(int32_t value)
{
    // The signed test comes before the cast, so a negative value cannot turn into a huge unsigned
    // one. -3, 0 and 1 all give 1, 5 stays 5, and anything above kMaxColours is cut to it.
    const uint32_t count = value < 2 ? 1u : std::min<uint32_t>(static_cast<uint32_t>(value), kMaxColours);
    for (uint32_t i = 0; i < kMaxColours; ++i)
    {
        const std::string name = ColourName(i);
        FXBase::Property* existing = FindPropertyByString(kColours, name);
        if (i < count && !existing)
        {
            // The row outlives its property, so the starting text is taken from it instead of
            // plain white. Going from 4 colours to 2 and back to 4 brings Colour 2 and Colour 3
            // back as they were.
            const float* c = m_colourValues[i];
            AddFloatProperty(kColours, name, Core::FormatString("%f,%f,%f,%f", c[0], c[1], c[2], c[3]),
                             m_colourValues[i]);
        }
        else if (i >= count && existing)
        {
            if (FXBase::PropertyGroup* group = FindGroup(kColours))
                group->RemoveAndReleaseProperty(existing);
        }
    }
    m_node.m_colourCount = count;
    m_node.m_texturesDirty = 1;
}

bool FwdColourRamp::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        if (query.m_kind == FXBase::kQueryWidget)
        {
            // Tests for a prefix, which covers every numbered colour but not "Single Colour
            // Index", where the word comes later.
            if (name.rfind("Colour", 0) == 0)
            {
                query.m_widget = FXBase::kWidgetColour;
                return true;
            }
            if (name == "Selection Mode")
            {
                query.m_widget = FXBase::kWidgetChoice;
                return true;
            }
            if (name == kPreview || name == kPreviewAlpha)
            {
                query.m_widget = WrapperQueries::kWidgetSwitch;
                return true;
            }
        }
        if (query.m_kind == FXBase::kQueryOptions && name == "Selection Mode")
        {
            WrapperQueries::AppendOptions(query, kSelectionModes);
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

void FwdColourRamp::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kExportPaletteAction);
    actions.push_back(kExportGradientAction);
}

void FwdColourRamp::RunAction(const std::string& action, void*)
{
    if (action == kExportPaletteAction)
        (void)ExportPalette();
    else if (action == kExportGradientAction)
        (void)ExportGradient();
}

bool FwdColourRamp::ChooseExportPath(std::string& path)
{
    FXBase::CancellingFileDialog cancelling;
    FXBase::FileDialog* dialog = m_fileDialog ? m_fileDialog : &cancelling;
    FXBase::FileDialogRequest request;
    request.title = "Export Image";
    request.filters = {{"Image Files (*.png)", "*.png"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = ".png";
    request.mustExist = false;
    request.overwritePrompt = true;
    // A path counts only when the dialog confirms it, it is not empty and it fits the length
    // limit. On false, callers must ignore whatever is in `path`.
    return dialog->ChooseFileToSave(request, path) && !path.empty() &&
           path.size() <= FXBase::FileDialog::kMaxPathLength;
}

bool FwdColourRamp::ExportGradient()
{
    // Brings the ramp textures up to date before one is read. The null test comes ahead of the
    // dialog, so nobody is asked for a file name when there is no gradient to save.
    m_node.UpdateRampTextures();
    if (!m_node.m_rampTexture)
        return false;
    std::string path;
    if (!ChooseExportPath(path))
        return false;
    return D3D11::SaveTextureToFile(m_node.m_rampTexture.Get(), D3D11::ImageFileFormat::Png, path);
}

// Rows are tightly packed, four bytes a pixel, and `colours` must hold at least `count` entries.
// Three colours give 48 x 16 pixels, 3072 bytes; the pixel at x 20, y 1 takes colour 20 / 16 = 1
// and starts at byte (48 + 20) * 4 = 272. A colour's fourth component is ignored.
std::vector<uint8_t> FwdColourRamp::BuildPaletteImage(const Core::Vector4* colours, uint32_t count)
{
    const uint32_t width = kBlockSize * count;
    std::vector<uint8_t> pixels(size_t(width) * kBlockSize * 4);
    for (uint32_t y = 0; y < kBlockSize; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const Core::Vector4& colour = colours[x / kBlockSize];
            uint8_t* pixel = &pixels[(size_t(y) * width + x) * 4];
            pixel[0] = ToByte(colour.x);
            pixel[1] = ToByte(colour.y);
            pixel[2] = ToByte(colour.z);
            pixel[3] = 255;
        }
    return pixels;
}

bool FwdColourRamp::ExportPalette()
{
    std::string path;
    if (!ChooseExportPath(path))
        return false;
    // The lower bound keeps the image from having zero width, the upper one keeps reads inside the
    // engine's colour array.
    const uint32_t count = std::clamp<uint32_t>(m_node.m_colourCount, 1u, kMaxColours);
    const std::vector<uint8_t> pixels = BuildPaletteImage(m_node.m_colours, count);
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    // The last argument is the byte length of a row and must match the packing of
    // BuildPaletteImage: 192 for three colours.
    if (!texture->Create(kBlockSize * count, kBlockSize, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false,
                         pixels.data(), kBlockSize * count * 4))
        return false;
    return D3D11::SaveTextureToFile(texture.Get(), D3D11::ImageFileFormat::Png, path);
}

// ---- Colour Image Ramp ------------------------------------------------------------------

FwdColourTextureRamp::FwdColourTextureRamp()
{
    SetColour(kRampColour);
    AddResourceProperty(kAttributes, "Colour Image", "0", &m_colourImage);
    AddFloatProperty(kAttributes, "Colour Selection Position", "0", &m_colourSelectionPosition);
    SetName("Colour Image Ramp");
}

FwdColourTextureRamp::~FwdColourTextureRamp() = default;

void FwdColourTextureRamp::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(m_colourImage);
    // Without a usable image the engine's pointer is reset to null, so a texture set earlier does
    // not linger after the property is cleared.
    m_node.m_colourImage = image ? image->GetTexture() : nullptr;
    BindPropertyEnvelope(kAttributes, "Colour Selection Position", 0, &m_node.m_colourSelectionPosition);
}

bool FwdColourTextureRamp::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        // Limits the property to the image class, the same one UpdateEngineNode casts to.
        if (query.m_kind == FXBase::kQueryResourceClasses && name == "Colour Image")
        {
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            return true;
        }
        if (name == "Selection Mode" && query.m_kind == FXBase::kQueryWidget)
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (name == "Selection Mode" && query.m_kind == FXBase::kQueryOptions)
        {
            WrapperQueries::AppendOptions(query, kImageSelectionModes);
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
