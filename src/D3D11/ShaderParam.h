#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Base/Ref.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Core {
struct Colour;
struct GradientCurve;
struct Matrix;
struct Quaternion;
struct Vector2;
struct Vector3;
struct Vector4;
} // namespace Halvenmark::Core

namespace Halvenmark::D3D11 {

class ConstantBuffer;
class RawBuffer;
class RenderTarget;
class Shader;
class StructuredBuffer;
class Texture;
class TextureArray;
class VolumeTexture;

// One variable or constant buffer of a shader's effect. The shader makes
// one per global variable, then one per constant buffer, and owns them. A
// value of a kind the variable does not hold is ignored without a report,
// so callers can set the same value on effects that differ in their types.
class ShaderParam
{
public:
    // What the parameter stands for in the effect.
    enum class Target : uint8_t
    {
        None,
        Variable,
        ConstantBuffer,
    };

    bool Create(Shader* shader, Target target, int index);

    void Set(); // checks only that the parameter is bound
    void Set(bool value);
    void Set(float value);
    void Set(int32_t value);
    void Set(uint32_t value);
    void Set(int32_t x, int32_t y, int32_t z);
    void Set(uint32_t x, uint32_t y, uint32_t z);
    void Set(int32_t x, int32_t y);
    void Set(const std::pair<uint32_t, uint32_t>& xy);
    void Set(const int32_t* values, uint32_t count);
    void Set(const Core::GradientCurve& curve);
    void Set(const Core::Matrix& matrix);
    void Set(const Core::Matrix* matrices, uint32_t count);
    void Set(const Core::Vector2& value);
    void Set(const Core::Vector3& value);
    void Set(const Core::Vector4& value);
    void Set(const Core::Colour& value);
    void Set(const Core::Quaternion& value); // x, y, z, w
    void Set(const Core::Vector4* values, uint32_t count);
    void Set(Platform::Gpu::ShaderResourceView* view);
    // `initialCount` is the append/consume counter's start; the default keeps it.
    void Set(Platform::Gpu::UnorderedAccessView* view, uint32_t initialCount = Platform::Gpu::kKeepUavCount);
    void Set(Texture* texture);
    void Set(TextureArray* array);
    void Set(VolumeTexture* volume);
    // A buffer without a shader view (a staging copy) sets null with a warning.
    void Set(StructuredBuffer* buffer);
    void Set(RawBuffer* buffer);
    void Set(ConstantBuffer* buffer);
    void Set(RenderTarget* target);
    void Set(Platform::Gpu::SamplerState* state);
    void Set(Platform::Gpu::RasterizerState* state);
    void Set(Platform::Gpu::BlendState* state);
    void Set(Platform::Gpu::DepthStencilState* state);

    // The bytes from the start of a numeric variable, whatever its type.
    void SetRawValue(const void* data, uint32_t bytes);

    const std::string& GetName() const { return m_name; }
    // Empty when the variable has none.
    const std::string& GetSemantic() const { return m_semantic; }
    Target GetTarget() const { return m_target; }
    int GetIndex() const { return m_index; }

    // What was last set on a render-target-view variable.
    Platform::Gpu::RenderTargetView* GetRenderTargetView() const { return m_renderTargetView.Get(); }

private:
    enum class View : uint8_t
    {
        Scalar,
        Vector,
        Matrix,
        ShaderResource,
        UnorderedAccess,
        RenderTargetView,
        ConstantBuffer,
        Sampler,
        Rasterizer,
        Blend,
        DepthStencil,
    };
    // Step 1 of every setter, then whether the variable offers the view.
    bool Bound() const;
    bool HasView(View view) const;
    // Component `component` of element `element` of the caller's values.
    using NumberAt = double (*)(const void* values, uint32_t element, uint32_t component);
    // Writes up to four components per element of a numeric variable,
    // converted to its base type. `values` holds `count` elements of four.
    void WriteNumbers(const double* values, uint32_t count);
    // The same, reading each component through `at`, so arrays set every
    // frame are converted in place instead of through a temporary copy.
    void WriteNumbers(const void* values, uint32_t count, NumberAt at);
    void WriteMatrices(const float* values, uint32_t count);

    Shader* m_shader = nullptr;
    Target m_target = Target::None;
    int m_index = -1;
    std::string m_name;
    std::string m_semantic;
    Core::Ref<Platform::Gpu::RenderTargetView> m_renderTargetView;
};

} // namespace Halvenmark::D3D11
