#include "FwdFX/FwdBaseGeneratorNode.h"

#include <algorithm>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/StringUtils.h"
#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "FwdFX/ExportLayerRendering.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using Platform::Gpu::Format;

namespace {

using WrapperQueries::AppendOptions;
using WrapperQueries::AppendShaderClass;
using WrapperQueries::IsOneOf;
using WrapperQueries::kShaderResourceClassId;
using WrapperQueries::kUpdateTimeModes;
using WrapperQueries::kWidgetSwitch;
using WrapperQueries::Option;

constexpr Option kDimensions[] = {{1, "1D"}, {2, "2D"}, {3, "3D"}};
constexpr WrapperQueries::ChoiceProperty kGeneratorChoices[] = {
    {"Blend Mode", WrapperQueries::kBlendModes}, {"Dimension", kDimensions}, {"Update Time Mode", kUpdateTimeModes}};

constexpr double kExportDeltaSeconds = 0.04;

struct ExtensionFormat
{
    const char* extension;
    D3D11::ImageFileFormat format;
};
// TGA has its own writer; the rest are the texture saver's encodings.
constexpr ExtensionFormat kExportFormats[] = {
    {".jpg", D3D11::ImageFileFormat::Jpeg}, {".png", D3D11::ImageFileFormat::Png},
    {".bmp", D3D11::ImageFileFormat::Bmp},  {".dds", D3D11::ImageFileFormat::Dds},
    {".tif", D3D11::ImageFileFormat::Tiff}, {".tga", D3D11::ImageFileFormat::Tga},
};

bool IsRgba8(Format format)
{
    return format == Format::R8G8B8A8_Unorm || format == Format::R8G8B8A8_Unorm_Srgb ||
           format == Format::R8G8B8A8_Typeless;
}

// The CPU-readable twin an export copies each frame into, made again when
// the output changes size.
bool EnsureStaging(Core::Ref<D3D11::Texture>& staging, const D3D11::Texture& output)
{
    const uint32_t width = output.m_desc.width;
    const uint32_t height = output.m_desc.height;
    if (staging && staging->m_desc.width == width && staging->m_desc.height == height)
        return true;
    staging = nullptr;
    Platform::Gpu::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = Format::R8G8B8A8_Unorm;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read | Platform::Gpu::CpuAccess::Write;
    desc.miscFlags = 0;
    Core::Ref<D3D11::Texture> made = Core::MakeRefAdopted(new D3D11::Texture());
    if (width == 0 || height == 0 || !made->CreateFromDesc(desc, nullptr, 0, Format::Unknown))
        return false;
    staging = made;
    return true;
}

// Brings the output into the RGBA8 staging twin: a plain copy when it is
// RGBA8 already, otherwise a point-sampled draw into an RGBA8 target of its
// size first, so that float, BGRA and other outputs export as the picture
// they hold (values clamped to 0..1). False when the device cannot draw it.
bool CopyOutputToStaging(D3D11::Texture& output, D3D11::Texture& staging, Core::Ref<D3D11::RenderTarget>& converter)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return false;
    if (IsRgba8(output.m_desc.format) && output.m_desc.sampleDesc.count <= 1)
    {
        context->CopyResource(staging.m_texture.Get(), output.m_texture.Get());
        return true;
    }
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    if (!device || !device->m_drawTexturedQuad || !output.m_textureView)
        return false;
    const uint32_t width = output.m_desc.width;
    const uint32_t height = output.m_desc.height;
    if (!converter || converter->m_desc.width != width || converter->m_desc.height != height)
    {
        converter = Core::MakeRefAdopted(new D3D11::RenderTarget());
        if (!converter->Create(width, height, Format::R8G8B8A8_Unorm, 1) || !converter->m_texture)
        {
            converter = nullptr;
            return false;
        }
    }
    D3D11::RenderTarget* targets[] = {converter.Get()};
    if (!device->PushRenderTargets(targets, 1, nullptr, false))
        return false;
    device->m_drawTexturedQuad->Draw(&output, Core::Vector2(1.0f, 1.0f), Core::Vector2(0.0f, 0.0f), false,
                                     Core::Colour(0.0f, 0.0f, 0.0f, 0.0f));
    (void)device->PopRenderTargets();
    context->CopyResource(staging.m_texture.Get(), converter->m_texture->m_texture.Get());
    return true;
}

} // namespace

FwdBaseGeneratorNode::FwdBaseGeneratorNode(const char* /*typeName*/)
{
    SetColour(FwdBaseVideoProcessingNode::kNodeColour);
    m_furtherColour = FwdBaseVideoProcessingNode::kFurtherColour;
    SetNodeShape(FwdBaseVideoProcessingNode::kImageNodeShape);
    AddFloatProperty(kAttributesGroup, "Active", "1", &m_active);
    AddIntProperty(kAttributesGroup, FwdBaseVideoProcessingNode::kPreview, "0", &m_preview);
    AddIntProperty(kAttributesGroup, FwdBaseVideoProcessingNode::kPreviewAlpha, "0", &m_previewAlpha);
    AddIntProperty(kAttributesGroup, "Width", "256", &m_width);
    AddIntProperty(kAttributesGroup, "Height", "256", &m_height);
    AddIntProperty(kAttributesGroup, "Update Time Mode", "0", &m_updateTimeMode);
    AddIntProperty(kAttributesGroup, "Static Image (Process Only Once)", "0", &m_staticImage);
    AddFloatProperty(kRenderingGroup, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kRenderingGroup, "Blend Amount", "1", &m_blendAmount);
    AddIntProperty(kRenderingGroup, "Blend Mode", "1", &m_blendMode);
    AddResourceProperty(kRenderingGroup, "Shader", "0", &m_shader);
    // Older files kept the rendering properties among the attributes.
    AddGroupAlias(kRenderingGroup, kAttributesGroup);
}

FwdBaseGeneratorNode::~FwdBaseGeneratorNode() = default;

void FwdBaseGeneratorNode::HandleEvent(FXBase::Event* event)
{
    // Every event sees the values at time 0.
    UpdateEnvelopes(0.0f, 0.0f);
    const int32_t type = event ? event->GetType() : -1;
    auto* generator = Fwd::AsKind<Fwd::BaseGeneratorNode>(GetEffectiveEngineNode());
    if (generator && (type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState))
    {
        // The scene-node base would reset the engine node a second time.
        generator->ResetState();
        generator->Reset();
        FXBase::Effect::HandleEvent(event);
        return;
    }
    FwdBaseNode::HandleEvent(event);
}

void FwdBaseGeneratorNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kExportAction);
}

void FwdBaseGeneratorNode::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    if (action == kExportAction)
        ExportImageSequence(m_fileDialog);
}

void FwdBaseGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    if (!engineNode)
        engineNode = GetEngineNode();
    auto* generator = Fwd::AsKind<Fwd::BaseGeneratorNode>(engineNode);
    if (!generator)
        return;
    generator->m_previewInViewport = m_preview != 0;
    generator->m_previewAlpha = m_previewAlpha != 0;
    generator->m_thumbnailShown = GetThumbExpanded();
    BindPropertyEnvelope(kRenderingGroup, "Blend Amount", 0, &generator->m_blendAmount);
    BindPropertyEnvelope(kAttributesGroup, "Active", 0, &generator->m_active);
    generator->m_blendMode = m_blendMode;
    // The passes fill an empty slot with the class's own effect.
    generator->m_currentShader =
        FXBase::IsResourceOfClass(m_shader, kShaderResourceClassId) ? ShaderInstanceOf(m_shader) : nullptr;
    for (int32_t i = 0; i < 4; ++i)
        generator->m_baseColour[i] = m_colour[i];
    generator->m_width = m_width;
    generator->m_height = m_height;
    generator->m_updateTimeMode = m_updateTimeMode;
    generator->m_staticImage = m_staticImage;
    generator->m_settingsChanged = true;
}

std::string& FwdBaseGeneratorNode::GetInfoText(std::string& out)
{
    out.clear();
    if (Fwd::AsKind<Fwd::BaseGeneratorNode>(GetEngineNode()))
        out = Core::FormatString(" %d x %d", m_width, m_height);
    return out;
}

bool FwdBaseGeneratorNode::RequestThumbnail()
{
    auto* generator = Fwd::AsKind<Fwd::BaseGeneratorNode>(GetEngineNode());
    if (!generator || !generator->HasActiveFlag())
        return false;
    generator->m_requested = true;
    return true;
}

void FwdBaseGeneratorNode::DrawThumbnail(const FXBase::Rect& rect)
{
    if (auto* generator = Fwd::AsKind<Fwd::BaseGeneratorNode>(GetEngineNode()))
        FwdBaseVideoProcessingNode::DrawFittedThumbnail(generator->GetOutputTexture(), rect);
}

void FwdBaseGeneratorNode::OnPropertyChanged(FXBase::Property* property)
{
    FwdBaseVideoProcessingNode::KeepOnePreviewPerLayer(*this, property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdBaseGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {FwdBaseVideoProcessingNode::kPreview,
                                             FwdBaseVideoProcessingNode::kPreviewAlpha,
                                             "Static Image (Process Only Once)"}) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
        WrapperQueries::AnswerChoice(query, kGeneratorChoices) || WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

D3D11::ImageFileFormat FwdBaseGeneratorNode::ExportFormatForExtension(const std::string& extension)
{
    for (const ExtensionFormat& entry : kExportFormats)
    {
        if (Core::CompareNoCase(extension, entry.extension) == 0)
            return entry.format;
    }
    return D3D11::ImageFileFormat::Dds;
}

int32_t FwdBaseGeneratorNode::GetExportEnd() const
{
    const int32_t end = GetTime().GetEndFrame();
    const FXBase::Layer* layer = GetLayer();
    return layer ? std::min(end, const_cast<FXBase::Layer*>(layer)->GetTime().GetLength()) : end;
}

void FwdBaseGeneratorNode::ExportImageSequence(FXBase::FileDialog* dialog)
{
    auto* generator = Fwd::AsKind<Fwd::BaseGeneratorNode>(GetEngineNode());
    if (!generator || !dialog)
        return;
    FXBase::FileDialogRequest request;
    request.title = kExportAction;
    request.filters = {{"Image Files (*.png,*.dds)", "*.png;*.dds"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = ".png";
    request.mustExist = false;
    request.overwritePrompt = true;
    std::string path;
    if (!dialog->ChooseFileToSave(request, path))
        return;
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    const D3D11::ImageFileFormat format = ExportFormatForExtension(extension);

    generator->m_requested = true;
    Core::Ref<D3D11::Texture> staging;
    Core::Ref<D3D11::RenderTarget> converter;
    int32_t saved = 0;
    const int32_t end = GetExportEnd();
    int32_t step = 0;
    for (int32_t time = GetTime().GetStartFrame(); time < end; time += kExportStep, ++step)
    {
        RenderLayerAtTime(double(time), kExportDeltaSeconds, step);
        D3D11::Texture* output = generator->GetOutputTexture();
        if (!output || !output->m_texture || !EnsureStaging(staging, *output))
            continue;
        if (!CopyOutputToStaging(*output, *staging, converter))
        {
            // Skipping would leave a sequence with holes that looks whole.
            HM_ERROR() << "Export Image Sequence: unable to convert the output (format "
                       << static_cast<int32_t>(output->m_desc.format) << ") to RGBA8; stopped after " << saved
                       << " images";
            return;
        }
        const std::string file = drive + directory + name + Core::FormatString("%04d", saved) + extension;
        // A failed save is reported by the saver; the numbering goes on.
        (void)D3D11::SaveTextureToFile(staging.Get(), format, file);
        ++saved;
    }
}

void FwdBaseGeneratorNode::RenderLayerAtTime(double time, double deltaSeconds, int32_t frameIndex)
{
    RenderLayerForExport(GetLayer(), time, deltaSeconds, frameIndex);
}

} // namespace Halvenmark::FwdFX
