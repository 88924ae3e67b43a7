#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::FwdFX {

// The screen-size dialog the editing host offers beside its file dialog:
// two edit fields, OK and Cancel. The player has none, so a screen's size
// comes from its stored properties alone.
class ScreenSizeDialog
{
public:
    static constexpr int32_t kWidthField = 2055;
    static constexpr int32_t kHeightField = 2056;
    // The longest text an edit field gives back.
    static constexpr size_t kMaxFieldLength = 511;

    virtual ~ScreenSizeDialog() = default;
    // Shows the fields holding the texts; on OK true with the texts as the
    // user left them, on Cancel false.
    virtual bool EditSize(std::string& width, std::string& height) = 0;
};

// A render target of the document, of a size fixed when it is imported.
// The root of a 3D layer renders into it in place of the frame when its
// "Offscreen Render Target" names it, and image nodes read its texture.
class FwdScreenResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "E83908A9-ADF4-4A13-A479-927113109A26";
    static constexpr const char* kVideoLoaderClassId = "5C8AF616-ED13-4b88-A967-91ED9186E18F";
    // Sizes are clamped to this range; the smallest size a caller may ask
    // for is below kMinSize + 1.
    static constexpr uint32_t kMinSize = 4;
    static constexpr uint32_t kMaxSize = 8192;

    explicit FwdScreenResource(FXBase::ResourceImporter* importer);
    ~FwdScreenResource() override;

    const char* GetClassId() const override { return kClassId; }
    // "Screen: Width %d, Height %d" of the clamped size.
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Screen"; }
    std::string GetDefaultNodeClassId() const override { return kVideoLoaderClassId; }
    // A "Video Loader" shows the screen and re-reads it every frame.
    void AssignToNode(FXBase::Node* node) override;
    int32_t GetCategory() const override { return kCategoryOther; }

    // Clamps the size and makes an RGBA8 target of it; the target's
    // creation is the answer. The target object stays after a failure.
    bool Create(int32_t width, int32_t height);
    // The size a request gives: compared as unsigned, so a negative size is
    // the largest.
    static uint32_t ClampSize(int32_t size);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // The target, or null before Create.
    D3D11::RenderTarget* GetRenderTarget() const { return m_renderTarget.Get(); }
    // The target's texture, which image nodes read; null without one.
    D3D11::Texture* GetTexture() const;
    // Takes over a target made elsewhere (the size is the caller's).
    void SetRenderTarget(D3D11::RenderTarget* target);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    Core::Ref<D3D11::RenderTarget> m_renderTarget;
};

// The "Offscreen Render Target" importer: "Width" and "Height", no file.
class LoadScreen : public FXBase::ResourceImporter
{
public:
    static constexpr const char* kWidthPropertyName = "Width";
    static constexpr const char* kHeightPropertyName = "Height";
    static constexpr const char* kSourceName = "LoadScreen";

    LoadScreen();
    ~LoadScreen() override;

    // Edits "Width" and "Height" in the host's screen-size dialog, when the
    // given dialog provider offers one; true whatever the user chose.
    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;

    FwdScreenResource* GetResource() const { return m_resource; }

protected:
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;

private:
    int32_t m_width = 1024;
    int32_t m_height = 1024;
    // The last screen made; the screen owns this importer, not the reverse.
    FwdScreenResource* m_resource = nullptr;
};

// The render target a resource property yields: a screen's, or null for an
// empty property and a resource of another class.
D3D11::RenderTarget* RenderTargetOf(const FXBase::Resource* resource);
// The texture image nodes read from a screen, or null.
D3D11::Texture* ScreenTextureOf(const FXBase::Resource* resource);

} // namespace Halvenmark::FwdFX
