#pragma once

#include <cstdint>

#include "Base/Ref.h"

namespace Halvenmark::D3D11 {
class RawBuffer;
class ShaderTechnique;
class Texture;
class StructuredBuffer;
class VolumeTexture;
struct ShaderMacro;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;

// Process-wide effects of the compute utilities. The slot holds no
// reference of its own: every user holds one, and the last to let go clears
// the slot. A failed compile is reported by the effect layer; the object is
// still shared, and its users find none of its techniques.
Core::Ref<BaseShader> TakeSharedComputeEffect(BaseShader*& slot, const char* name, const char* text,
                                              const D3D11::ShaderMacro* defines);
void DropSharedComputeEffect(Core::Ref<BaseShader>& effect, BaseShader*& slot);

// Selects the effect's technique of that name; false when it has none.
bool SelectTechnique(BaseShader& shader, const char* technique);

// Parameter setters by semantic; a parameter the effect lacks is left
// alone. Null buffers and textures unbind.
void SetInt(BaseShader& shader, const char* semantic, int32_t value);
void SetUint(BaseShader& shader, const char* semantic, uint32_t value);
void SetFloat(BaseShader& shader, const char* semantic, float value);
void SetTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture);
void SetRaw(BaseShader& shader, const char* semantic, D3D11::RawBuffer* buffer);
void SetReadable(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer);
void SetWritable(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer);
// A volume's shader view, or its unordered-access view; null unbinds.
void SetReadableVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume);
void SetWritableVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume);

// The groups of `perGroup` threads that cover `items`.
constexpr uint32_t ComputeGroups(uint32_t items, uint32_t perGroup = 64)
{
    return (items + perGroup - 1) / perGroup;
}

// A GPU-only structured buffer with a write view, its contents undefined;
// null when it cannot be made.
Core::Ref<D3D11::StructuredBuffer> MakeWritableBuffer(uint32_t count, uint32_t size);

// Runs every pass of the selected technique as x groups straight on the
// immediate context, without binding the render context.
void DispatchOnImmediateContext(BaseShader& shader, uint32_t x, uint32_t y, uint32_t z);

// A GPU-timer label open for the life of the object (nothing without a
// timer). The owner, when given, is the object whose totals the section's
// time counts toward (named by the low 32 bits of its address).
class ComputeProfileLabel
{
public:
    explicit ComputeProfileLabel(const char* label, const void* owner = nullptr);
    ~ComputeProfileLabel();
    ComputeProfileLabel(const ComputeProfileLabel&) = delete;
    ComputeProfileLabel& operator=(const ComputeProfileLabel&) = delete;

private:
    bool m_open = false;
};

} // namespace Halvenmark::Fwd
