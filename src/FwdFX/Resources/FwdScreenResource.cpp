/*
 * Makes an offscreen render target of a chosen size and lets nodes find it through the resource.
 * Browse edits the width and height as property texts, OnImport turns those texts into integers,
 * and Create clamps them and builds the target. The two free functions at the resource's end give
 * render and image code the target or its texture, or null for a resource of another class.
 */
#include "FwdFX/Resources/FwdScreenResource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FwdFX/Resources/ImportSteps.h"

namespace Halvenmark::FwdFX {

// ---- Screen -----------------------------------------------------------------------------

FwdScreenResource::FwdScreenResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

FwdScreenResource::~FwdScreenResource() = default;

std::string FwdScreenResource::GetName() const
{
    char name[96];
    std::snprintf(name, sizeof(name), "Screen: Width %d, Height %d", m_width, m_height);
    return name;
}

void FwdScreenResource::AssignToNode(FXBase::Node* node)
{
    if (!ImportSteps::IsAssignableNode(node, kVideoLoaderClassId))
        return;
    // The node refers to the screen by its id in decimal text, not by a pointer.
    ImportSteps::SetNodeAttribute(node, "Video", std::to_string(GetId()));
    // A screen changes every frame: the loader reads it again each time.
    ImportSteps::SetNodeAttribute(node, "Static Image (Process Only Once)", "0");
}

uint32_t FwdScreenResource::ClampSize(int32_t size)
{
    // The unsigned cast sends negative sizes to the top: -1 becomes 4294967295 and gives 8192,
    // while 0 gives 4 and 1024 stays.
    const auto requested = static_cast<uint32_t>(size);
    if (requested <= kMinSize)
        return kMinSize;
    return requested >= kMaxSize ? kMaxSize : requested;
}

bool FwdScreenResource::Create(int32_t width, int32_t height)
{
    // The clamped size is stored before the target is made, so GetName reports it even when
    // creation fails.
    m_width = static_cast<int32_t>(ClampSize(width));
    m_height = static_cast<int32_t>(ClampSize(height));
    m_renderTarget = Core::MakeRefAdopted(new D3D11::RenderTarget);
    return m_renderTarget->Create(uint32_t(m_width), uint32_t(m_height), Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
}

D3D11::Texture* FwdScreenResource::GetTexture() const
{
    return m_renderTarget ? m_renderTarget->m_texture.Get() : nullptr;
}

void FwdScreenResource::SetRenderTarget(D3D11::RenderTarget* target)
{
    // m_width and m_height stay as they were, so GetName does not follow the new target's size.
    m_renderTarget.Reset(target);
}

D3D11::RenderTarget* RenderTargetOf(const FXBase::Resource* resource)
{
    const auto* screen = FXBase::ResourceCast<FwdScreenResource>(resource);
    return screen ? screen->GetRenderTarget() : nullptr;
}

D3D11::Texture* ScreenTextureOf(const FXBase::Resource* resource)
{
    const auto* screen = FXBase::ResourceCast<FwdScreenResource>(resource);
    return screen ? screen->GetTexture() : nullptr;
}

// ---- Importer ---------------------------------------------------------------------------

namespace {

// A stored size as an integer, truncated; a value beyond the integers
// saturates (and then clamps as the largest or, negative, as unsigned).
int32_t TruncatedSize(const std::string& text)
{
    const double value = FXBase::ProjectText::ParseFloat(text);
    // NaN would pass through the clamp below and has no defined integer conversion; as 0 it ends
    // up as the smallest size.
    if (std::isnan(value))
        return 0;
    constexpr double kLowest = double(std::numeric_limits<int32_t>::min());
    constexpr double kHighest = double(std::numeric_limits<int32_t>::max());
    // Clamping comes before the cast because converting an out-of-range double is undefined.
    // "1e12" gives 2147483647 and then a size of 8192; "-3.7" gives -3, also 8192.
    return static_cast<int32_t>(std::clamp(std::trunc(value), kLowest, kHighest));
}

} // namespace

LoadScreen::LoadScreen()
{
    // Browse and OnImport look both properties up by these names and use the result directly, so
    // both must be registered here.
    AddIntProperty("", kWidthPropertyName, "1024", &m_width);
    AddIntProperty("", kHeightPropertyName, "1024", &m_height);
}

LoadScreen::~LoadScreen() = default;

bool LoadScreen::Browse(FXBase::FileDialog* dialog, FXBase::Resource* /*resource*/, int32_t /*flags*/)
{
    // A host without the size dialog, or a null dialog, leaves the stored size alone and the
    // import goes on.
    auto* sizeDialog = dynamic_cast<ScreenSizeDialog*>(dialog);
    if (!sizeDialog)
        return true;
    FXBase::Property* width = FindProperty("", kWidthPropertyName);
    FXBase::Property* height = FindProperty("", kHeightPropertyName);
    std::string widthText = width->GetValueString();
    std::string heightText = height->GetValueString();
    if (!sizeDialog->EditSize(widthText, heightText))
        return true;
    // The edits were made on copies, so Cancel changes nothing; after OK each text is cut to 511
    // characters before it is stored.
    widthText.resize(std::min(widthText.size(), ScreenSizeDialog::kMaxFieldLength));
    heightText.resize(std::min(heightText.size(), ScreenSizeDialog::kMaxFieldLength));
    width->SetValueText(widthText.c_str());
    height->SetValueText(heightText.c_str());
    return true;
}

bool LoadScreen::OnImport(Core::Ref<FXBase::Resource>& out)
{
    // The size may be animated in the stored options: its value at time 0.
    UpdateEnvelopes(0.0f, 0.0f);
    ImportSteps::CheckDocument(kSourceName);
    auto screen = Core::MakeRefAdopted(new FwdScreenResource(this));
    // The caller's reference is set before Create runs, so the failure path below has the screen
    // in hand to apply its policy to.
    out = screen;
    const auto sizeOf = [this](const char* name) { return TruncatedSize(FindProperty("", name)->GetValueString()); };
    if (!screen->Create(sizeOf(kWidthPropertyName), sizeOf(kHeightPropertyName)))
        return ImportSteps::EndFailedLoad(ImportSteps::FailurePolicy::kDrop, kSourceName, "unable to create screen",
                                          "", out);
    // Reached on success only: after a failed import this non-owning pointer still has its
    // previous value.
    m_resource = screen.Get();
    return true;
}

} // namespace Halvenmark::FwdFX
