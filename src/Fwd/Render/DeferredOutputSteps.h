#pragma once

#include <cstdint>

#include "Fwd/Render/CameraViewSet.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
class ShaderTechnique;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Platform::Gpu {
class ShaderResourceView;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// Small steps the deferred renderer's composition, resolve and output share.
namespace DeferredOutputSteps {

// The camera and the active views, saved on construction and given back on
// destruction: binding a layer's buffers moves both to the layer's.
class SavedViewState
{
public:
    explicit SavedViewState(RenderContext& ctx);
    ~SavedViewState();
    SavedViewState(const SavedViewState&) = delete;
    SavedViewState& operator=(const SavedViewState&) = delete;

private:
    RenderContext& m_ctx;
    Scenegraph::CameraState m_camera;
    CameraViewSet m_viewSet;
};

// A GPU-timer section, open while the object lives (nothing without a timer).
class GpuLabel
{
public:
    explicit GpuLabel(const char* name);
    ~GpuLabel();
    void Close();
    GpuLabel(const GpuLabel&) = delete;
    GpuLabel& operator=(const GpuLabel&) = delete;

private:
    bool m_open = false;
};

// Sets a parameter by semantic when the effect has it.
void SetInt(BaseShader* shader, const char* semantic, int32_t value);
void SetFloat(BaseShader* shader, const char* semantic, float value);
void SetTexture(BaseShader* shader, const char* semantic, D3D11::Texture* texture);
void SetView(BaseShader* shader, const char* semantic, Platform::Gpu::ShaderResourceView* view);

// The view a Texture2DMS variable reads: null for a single-sample target,
// whose plain view such a variable cannot read.
Platform::Gpu::ShaderResourceView* MultisampleView(const D3D11::RenderTarget* target);
uint32_t SampleCount(const D3D11::RenderTarget* target);

// Selects the technique and draws the geometry with it; false (and no
// draw) when the effect has no such technique.
bool DrawWithTechnique(RenderContext& ctx, BaseShader* shader, BaseGeometry* geometry, const char* technique);

// Pushes the target alone with a viewport over all of it.
bool PushTarget(D3D11::RenderTarget* target);
void PopTarget();

} // namespace DeferredOutputSteps
} // namespace Halvenmark::Fwd
