/*
 * Defines the GL object factories and helpers so that they make nothing: each Create nulls the
 * caller's out pointer and returns kErrorNotImplemented, so a caller gets a plain failure code and
 * never reads an uninitialised pointer.
 */
#include "Platform/Gpu/GlObjects.h"

// Temporary: resources, views and queries are filled in next.
namespace Halvenmark::Platform::Gpu {

HResult GlBuffer::Create(GlDevice&, const BufferDesc&, const SubresourceData*, Buffer** b) { *b = nullptr; return kErrorNotImplemented; }
HResult GlTexture2D::Create(GlDevice&, const Texture2DDesc&, const SubresourceData*, Texture2D** t) { *t = nullptr; return kErrorNotImplemented; }
HResult GlTexture3D::Create(GlDevice&, const Texture3DDesc&, const SubresourceData*, Texture3D** t) { *t = nullptr; return kErrorNotImplemented; }
HResult GlShaderResourceView::Create(GlDevice&, Resource*, const ShaderResourceViewDesc*, ShaderResourceView** v) { *v = nullptr; return kErrorNotImplemented; }
HResult GlRenderTargetView::Create(GlDevice&, Resource*, const RenderTargetViewDesc*, RenderTargetView** v) { *v = nullptr; return kErrorNotImplemented; }
HResult GlDepthStencilView::Create(GlDevice&, Resource*, const DepthStencilViewDesc*, DepthStencilView** v) { *v = nullptr; return kErrorNotImplemented; }
HResult GlUnorderedAccessView::Create(GlDevice&, Resource*, const UnorderedAccessViewDesc*, UnorderedAccessView** v) { *v = nullptr; return kErrorNotImplemented; }
HResult GlQuery::Create(GlDevice&, const QueryDesc&, Query** q) { *q = nullptr; return kErrorNotImplemented; }
// The resource is not looked at. With null from GetGlBuffer, NameOf in the pipeline gives 0, which
// unbinds a buffer slot and makes the indirect draws and dispatches return before they reach GL.
GlTextureStorage* GetTextureStorage(Resource*) { return nullptr; }
GlBuffer* GetGlBuffer(Resource*) { return nullptr; }
void GlUnorderedAccessView::SetCounter(uint32_t) {}
void GlUnorderedAccessView::OnWritten() {}

} // namespace Halvenmark::Platform::Gpu
