/*
 * Moves values of many C++ types into the variables of a shader's effect. Create ties the object
 * to one entry of the effect description. After that the setters ask Bound whether there is an
 * effect at all, then HasView whether the entry takes that kind of value, and drop the value if it
 * does not. Numbers and matrices are laid out as bytes at their register positions and written as
 * one block, while resource views and states go straight to the effect runtime. Two setters
 * differ: a constant buffer goes to the shader as an override, and a render target view stays in
 * this object.
 */
#include "D3D11/ShaderParam.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Colour.h"
#include "Core/Math/GradientCurve.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"

namespace Halvenmark::D3D11 {

using namespace Platform;
using Effects::BaseType;
using Effects::ObjectKind;

// The handle is checked before any member is written, so a call that returns false leaves the
// parameter as it was.
bool ShaderParam::Create(Shader* shader, Target target, int index)
{
    if (m_target != Target::None)
        HM_REPORT(Core::Assert, "m_variable == 0") << "ShaderParam allready created";
    if (!shader)
    {
        HM_REPORT(Core::Assert, "false") << "ShaderParam.Create: invalid shader";
        return false;
    }
    // A shader without an effect gives a null description, which ends in the same report as an
    // index out of range.
    const Effects::EffectRuntime* effect = shader->GetEffect();
    const Effects::EffectDescription* description = effect ? &effect->GetEffect().description : nullptr;
    // The index is checked against the list that its target names, and Target::None matches
    // neither. With 5 variables and 2 constant buffers, index 3 is valid for a variable and
    // refused for a constant buffer.
    const bool valid = description && index >= 0 &&
                       ((target == Target::Variable && static_cast<size_t>(index) < description->variables.size()) ||
                        (target == Target::ConstantBuffer &&
                         static_cast<size_t>(index) < description->constantBuffers.size()));
    if (!valid)
    {
        HM_REPORT(Core::Assert, "variable != 0") << "ShaderParam.Create: invalid handle";
        return false;
    }
    m_shader = shader;
    m_target = target;
    m_index = index;
    if (target == Target::Variable)
    {
        const Effects::Variable& variable = description->variables[static_cast<size_t>(index)];
        m_name = variable.name;
        m_semantic = variable.semantic;
    }
    else
    {
        m_name = description->constantBuffers[static_cast<size_t>(index)].name;
        m_semantic.clear();
    }
    return true;
}

// Has to come before HasView in a setter's condition, because HasView follows m_shader and its
// effect unchecked. A null shader trips the assertion; a shader without an effect just gives
// false.
bool ShaderParam::Bound() const
{
    HM_ASSERT(m_shader != 0) << "ShaderParam.Set: invalid shader";
    return m_shader != nullptr && m_shader->GetEffect() != nullptr;
}

// The answer depends on the variable's type alone, and a variable offers at most one view. Bool,
// int and float count as the same scalar view, since StoreComponent converts between them later.
bool ShaderParam::HasView(View view) const
{
    // For a constant buffer m_index counts a different list, so this must be settled before the
    // variables are indexed below.
    if (m_target == Target::ConstantBuffer)
        return view == View::ConstantBuffer;
    if (m_target != Target::Variable)
        return false;
    const Effects::TypeDesc& type = m_shader->GetEffect()->GetEffect().description.variables[static_cast<size_t>(m_index)].type;
    switch (type.base)
    {
    case BaseType::Bool:
    case BaseType::Int:
    case BaseType::Uint:
    case BaseType::Float:
    case BaseType::Half:
    case BaseType::Double:
        // Matrices are tested first because they have columns too and would otherwise pass for
        // vectors.
        if (type.isMatrix)
            return view == View::Matrix;
        // A float4 offers only the vector view, so setting a single float on it is ignored. Array
        // length plays no part: a float[8] is still a scalar here.
        return view == (type.columns > 1 ? View::Vector : View::Scalar);
    case BaseType::Object:
        break;
    default:
        return false;
    }
    switch (type.object)
    {
    case ObjectKind::Texture1D:
    case ObjectKind::Texture1DArray:
    case ObjectKind::Texture2D:
    case ObjectKind::Texture2DArray:
    case ObjectKind::Texture2DMS:
    case ObjectKind::Texture2DMSArray:
    case ObjectKind::Texture3D:
    case ObjectKind::TextureCube:
    case ObjectKind::TextureCubeArray:
    case ObjectKind::Buffer:
    case ObjectKind::StructuredBuffer:
    case ObjectKind::ByteAddressBuffer:
        return view == View::ShaderResource;
    case ObjectKind::RWTexture1D:
    case ObjectKind::RWTexture1DArray:
    case ObjectKind::RWTexture2D:
    case ObjectKind::RWTexture2DArray:
    case ObjectKind::RWTexture3D:
    case ObjectKind::RWBuffer:
    case ObjectKind::RWStructuredBuffer:
    case ObjectKind::AppendStructuredBuffer:
    case ObjectKind::ConsumeStructuredBuffer:
    case ObjectKind::RWByteAddressBuffer:
        return view == View::UnorderedAccess;
    case ObjectKind::SamplerState:
    case ObjectKind::SamplerComparisonState:
        return view == View::Sampler;
    case ObjectKind::BlendState:
        return view == View::Blend;
    case ObjectKind::DepthStencilState:
        return view == View::DepthStencil;
    case ObjectKind::RasterizerState:
        return view == View::Rasterizer;
    case ObjectKind::RenderTargetView:
        return view == View::RenderTargetView;
    default:
        return false;
    }
}

namespace {

// Stores one component in the variable's own base type, as the effect
// framework converts values set through another type.
void StoreComponent(uint8_t* at, BaseType base, double value)
{
    // Each branch writes exactly 4 bytes, which is what the callers' check of offset + 4 against
    // the size relies on.
    switch (base)
    {
    case BaseType::Bool:
    {
        // A shader bool takes 32 bits, and any nonzero value, such as 0.5, is stored as 1.
        const uint32_t v = value != 0.0 ? 1u : 0u;
        std::memcpy(at, &v, 4);
        break;
    }
    case BaseType::Int:
    case BaseType::Uint:
    {
        // The step through int64_t keeps the upper half of the unsigned range: 3000000000.0 does
        // not fit an int32_t, but as an int64_t it wraps to -1294967296, whose bits read as
        // 3000000000 in a uint variable.
        const int32_t v = static_cast<int32_t>(static_cast<int64_t>(value));
        std::memcpy(at, &v, 4);
        break;
    }
    default:
    {
        const float v = static_cast<float>(value);
        std::memcpy(at, &v, 4);
        break;
    }
    }
}

// A value's bytes while it is rewritten: on the stack for the sizes draws
// and passes set every time (up to 64 matrices or 256 registers, such as a
// 128-point sample kernel), on the heap beyond.
class ValueBytes
{
public:
    // The inline bytes start uninitialised, so the user has to fill them with GetValue or
    // overwrite every byte it passes on. A size of exactly 4096 still stays inline.
    explicit ValueBytes(uint32_t size) : m_size(size)
    {
        if (size > m_inline.size())
            m_heap.resize(size);
    }
    // An empty heap vector is the sign that the inline array is in use, which also covers size 0.
    uint8_t* Data() { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
    uint32_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

private:
    alignas(16) std::array<uint8_t, 4096> m_inline;
    std::vector<uint8_t> m_heap;
    uint32_t m_size;
};

// Elements lie four doubles apart however few components the variable has: element 2, component 1
// is values[9].
double ParamDoubleAt(const void* values, uint32_t element, uint32_t component)
{
    return static_cast<const double*>(values)[size_t(element) * 4 + component];
}

// Here elements are single integers packed one after another, so only component 0 has a source.
double ParamIntAt(const void* values, uint32_t element, uint32_t component)
{
    return component == 0 ? double(static_cast<const int32_t*>(values)[element]) : 0.0;
}

double ParamVector4At(const void* values, uint32_t element, uint32_t component)
{
    const Core::Vector4& v = static_cast<const Core::Vector4*>(values)[element];
    const float xyzw[4] = {v.x, v.y, v.z, v.w};
    return xyzw[component];
}

} // namespace

void ShaderParam::WriteNumbers(const double* values, uint32_t count)
{
    WriteNumbers(values, count, &ParamDoubleAt);
}

// Works by read, patch and write back: the variable's current bytes are fetched, the given
// components replaced, and the whole block set again.
void ShaderParam::WriteNumbers(const void* values, uint32_t count, NumberAt at)
{
    // Each array element of a constant buffer starts on a 16-byte register.
    Effects::EffectRuntime* effect = m_shader->GetEffect();
    const Effects::Variable& variable = effect->GetEffect().description.variables[static_cast<size_t>(m_index)];
    ValueBytes bytes(variable.size);
    // Fetching the old value keeps the padding and the elements beyond `count`. Without it the
    // final SetValue would send uninitialised bytes for them.
    if (bytes.Empty() || !effect->GetValue(m_index, bytes.Data(), variable.size))
        return;
    // An element count of 0 is taken as 1, so that a plain variable runs through the same loop as
    // an array.
    const uint32_t elements = std::max<uint32_t>(1, variable.type.elements);
    const uint32_t components = std::min<uint32_t>(4, variable.type.columns);
    for (uint32_t e = 0; e < std::min(count, elements); ++e)
        for (uint32_t c = 0; c < components; ++c)
        {
            // Element 2, component 1 lands at 2 * 16 + 4 = 36, even in an array of single floats.
            const size_t offset = size_t(e) * 16 + size_t(c) * 4;
            // The last element need not fill its register. A float[4] takes 3 * 16 + 4 = 52 bytes,
            // so its last value at offset 48 just fits.
            if (offset + 4 <= bytes.Size())
                StoreComponent(bytes.Data() + offset, variable.type.base, at(values, e, c));
        }
    effect->SetValue(m_index, bytes.Data(), variable.size);
}

// The source is always 16 floats per matrix, row by row, whatever shape and storage order the
// variable has. Matrices beyond the variable's element count are dropped.
void ShaderParam::WriteMatrices(const float* values, uint32_t count)
{
    Effects::EffectRuntime* effect = m_shader->GetEffect();
    const Effects::Variable& variable = effect->GetEffect().description.variables[static_cast<size_t>(m_index)];
    const Effects::TypeDesc& type = variable.type;
    const uint32_t elements = std::max<uint32_t>(1, type.elements);
    const uint32_t written = std::min(count, elements);
    // The size test covers all matrices to be written, which lets the copies below run without a
    // bounds check for each component.
    if (type.base == BaseType::Float && type.rows == 4 && type.columns == 4 &&
        variable.size >= written * sizeof(float) * 16)
    {
        // Full float 4 x 4 matrices fill their four registers exactly: a row
        // copy or a transposing copy, no per-component conversion.
        ValueBytes bytes(variable.size);
        // Only a partial write needs the old value. When 4 of 64 matrices are set, the other 60
        // have to go back unchanged; when all are set, every byte sent below is new.
        if (written < elements && !effect->GetValue(m_index, bytes.Data(), variable.size))
            return;
        float* out = reinterpret_cast<float*>(bytes.Data());
        for (uint32_t e = 0; e < written; ++e, out += 16, values += 16)
        {
            // Source row 1, column 2 is values[6]. Row-major storage keeps it at out[6],
            // column-major storage moves it to out[9].
            if (type.rowMajor)
                std::memcpy(out, values, sizeof(float) * 16);
            else
                for (uint32_t r = 0; r < 4; ++r)
                    for (uint32_t c = 0; c < 4; ++c)
                        out[c * 4 + r] = values[r * 4 + c];
        }
        // A full write passes on just the bytes filled above, so nothing uninitialised reaches the
        // effect even if the variable is larger.
        effect->SetValue(m_index, bytes.Data(), written < elements ? variable.size : written * sizeof(float) * 16);
        return;
    }
    ValueBytes bytes(variable.size);
    if (bytes.Empty() || !effect->GetValue(m_index, bytes.Data(), variable.size))
        return;
    // A smaller matrix takes the upper left corner of the 4 x 4 source.
    const uint32_t rows = std::min<uint32_t>(4, type.rows);
    const uint32_t columns = std::min<uint32_t>(4, type.columns);
    // Column-major storage keeps a column per register, row-major a row.
    const uint32_t registers = type.rowMajor ? rows : columns;
    for (uint32_t e = 0; e < written; ++e)
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < columns; ++c)
            {
                const uint32_t reg = type.rowMajor ? r : c;
                const uint32_t component = type.rowMajor ? c : r;
                // For a column-major matrix of 4 rows and 3 columns, an element spans 3 registers,
                // so element 1, row 2, column 1 goes to (1 * 3 + 1) * 16 + 2 * 4 = 72.
                const size_t offset = (size_t(e) * registers + reg) * 16 + size_t(component) * 4;
                // The last register may be cut short: a single 3 x 3 matrix ends after 2 * 16 + 12
                // = 44 bytes.
                if (offset + 4 <= bytes.Size())
                    StoreComponent(bytes.Data() + offset, type.base, values[e * 16 + r * 4 + c]);
            }
    effect->SetValue(m_index, bytes.Data(), variable.size);
}

void ShaderParam::Set()
{
    Bound();
}

void ShaderParam::Set(bool value)
{
    const double v[4] = {value ? 1.0 : 0.0};
    if (Bound() && HasView(View::Scalar))
        WriteNumbers(v, 1);
}

// The variable's own type decides what is kept: 2.7 set on an int variable is stored as 2, on a
// bool as 1.
void ShaderParam::Set(float value)
{
    const double v[4] = {value};
    if (Bound() && HasView(View::Scalar))
        WriteNumbers(v, 1);
}

// A double holds every int32_t exactly, whereas a float would already turn 16777217 into 16777216.
void ShaderParam::Set(int32_t value)
{
    const double v[4] = {double(value)};
    if (Bound() && HasView(View::Scalar))
        WriteNumbers(v, 1);
}

// The value travels as signed, and an integer variable gets the same 32 bits back: 0xFFFFFFFF
// becomes -1 and is stored as 0xFFFFFFFF.
void ShaderParam::Set(uint32_t value)
{
    Set(static_cast<int32_t>(value));
}

void ShaderParam::Set(int32_t x, int32_t y, int32_t z)
{
    const double v[4] = {double(x), double(y), double(z), 0};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

void ShaderParam::Set(uint32_t x, uint32_t y, uint32_t z)
{
    Set(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
}

// The missing z and w are filled with 1 here, but with 0 in the pair overload below. The
// difference shows only in variables of three or four columns, since WriteNumbers stops at the
// column count.
void ShaderParam::Set(int32_t x, int32_t y)
{
    const double v[4] = {double(x), double(y), 1, 1};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

void ShaderParam::Set(const std::pair<uint32_t, uint32_t>& xy)
{
    const double v[4] = {double(static_cast<int32_t>(xy.first)), double(static_cast<int32_t>(xy.second)), 0, 0};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

// `count` may exceed the array length, as WriteNumbers stops at the shorter of the two. A null
// pointer leaves the variable unchanged.
void ShaderParam::Set(const int32_t* values, uint32_t count)
{
    if (!Bound() || !HasView(View::Scalar) || !values)
        return;
    WriteNumbers(values, count, &ParamIntAt);
}

void ShaderParam::Set(const Core::GradientCurve& curve)
{
    if (!Bound() || !HasView(View::Scalar))
        return;
    // The eight (position, value) keys as 16 floats; the key count stays behind.
    // Drawn every frame: the numbers stay on the stack.
    const float* floats = curve.GetKeyFloats();
    // WriteNumbers expects four doubles per element, so each float goes into the first slot of its
    // group: floats[5] is stored in v[20], and the three slots after it stay 0.
    double v[16 * 4] = {};
    for (uint32_t i = 0; i < 16; ++i)
        v[i * 4] = floats[i];
    WriteNumbers(v, 16);
}

void ShaderParam::Set(const Core::Matrix& matrix)
{
    if (Bound() && HasView(View::Matrix))
        WriteMatrices(&matrix.m[0][0], 1);
}

void ShaderParam::Set(const Core::Matrix* matrices, uint32_t count)
{
    // WriteMatrices steps 16 floats from one matrix to the next, so padding in Core::Matrix would
    // shift every matrix after the first.
    static_assert(sizeof(Core::Matrix) == 16 * sizeof(float));
    if (Bound() && HasView(View::Matrix) && matrices)
        WriteMatrices(&matrices[0].m[0][0], count);
}

void ShaderParam::Set(const Core::Vector2& value)
{
    const double v[4] = {value.x, value.y, 0, 0};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

void ShaderParam::Set(const Core::Vector3& value)
{
    const double v[4] = {value.x, value.y, value.z, 0};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

void ShaderParam::Set(const Core::Vector4& value)
{
    const double v[4] = {value.x, value.y, value.z, value.w};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

void ShaderParam::Set(const Core::Quaternion& value)
{
    const double v[4] = {value.x, value.y, value.z, value.w};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

void ShaderParam::Set(const Core::Colour& value)
{
    const double v[4] = {value.r, value.g, value.b, value.a};
    if (Bound() && HasView(View::Vector))
        WriteNumbers(v, 1);
}

// The vectors are read in place through ParamVector4At and only during the call, so the caller's
// array may go away afterwards.
void ShaderParam::Set(const Core::Vector4* values, uint32_t count)
{
    if (!Bound() || !HasView(View::Vector) || !values)
        return;
    WriteNumbers(values, count, &ParamVector4At);
}

void ShaderParam::Set(Gpu::ShaderResourceView* view)
{
    if (Bound() && HasView(View::ShaderResource))
        m_shader->GetEffect()->SetResource(m_index, view);
}

void ShaderParam::Set(Gpu::UnorderedAccessView* view, uint32_t initialCount)
{
    if (Bound() && HasView(View::UnorderedAccess))
        m_shader->GetEffect()->SetUnorderedAccessView(m_index, view, initialCount);
}

// A null texture is passed on as a null view instead of being skipped, and the overload for views
// does the checks. The array and volume overloads work the same way.
void ShaderParam::Set(Texture* texture)
{
    Set(texture ? texture->m_textureView.Get() : static_cast<Gpu::ShaderResourceView*>(nullptr));
}

void ShaderParam::Set(TextureArray* array)
{
    Set(array ? array->m_textureView.Get() : static_cast<Gpu::ShaderResourceView*>(nullptr));
}

void ShaderParam::Set(VolumeTexture* volume)
{
    Set(volume ? volume->m_textureView.Get() : static_cast<Gpu::ShaderResourceView*>(nullptr));
}

// The warning is for a buffer that exists but has no view; a null buffer is a normal way to set
// null.
void ShaderParam::Set(StructuredBuffer* buffer)
{
    if (buffer && !buffer->m_shaderResourceView)
        HM_WARNING() << "Warning: structured buffer has no shader resource view.";
    Set(buffer ? buffer->m_shaderResourceView.Get() : static_cast<Gpu::ShaderResourceView*>(nullptr));
}

void ShaderParam::Set(RawBuffer* buffer)
{
    if (buffer && !buffer->m_shaderResourceView)
        HM_WARNING() << "Warning: raw buffer has no shader resource view.";
    Set(buffer ? buffer->m_shaderResourceView.Get() : static_cast<Gpu::ShaderResourceView*>(nullptr));
}

// Goes through the shader, not the effect, and m_index counts constant buffers here. A null buffer
// passes a null override.
void ShaderParam::Set(ConstantBuffer* buffer)
{
    if (Bound() && HasView(View::ConstantBuffer))
        m_shader->SetConstantBufferOverride(m_index, buffer ? buffer->GetBuffer() : nullptr);
}

void ShaderParam::Set(RenderTarget* target)
{
    HM_WARNING() << "Setting a render target parameter - are you sure you want to do this?";
    // The view is only kept here for GetRenderTargetView and nothing is handed to the effect.
    // Setting null lets go of the view held before.
    if (Bound() && HasView(View::RenderTargetView))
        m_renderTargetView = Core::Ref<Gpu::RenderTargetView>(target ? target->m_renderTargetView.Get() : nullptr);
}

void ShaderParam::Set(Gpu::SamplerState* state)
{
    if (Bound() && HasView(View::Sampler))
        m_shader->GetEffect()->SetSampler(m_index, state, 0);
}

void ShaderParam::Set(Gpu::RasterizerState* state)
{
    if (Bound() && HasView(View::Rasterizer))
        m_shader->GetEffect()->SetRasterizerState(m_index, state, 0);
}

void ShaderParam::Set(Gpu::BlendState* state)
{
    if (Bound() && HasView(View::Blend))
        m_shader->GetEffect()->SetBlendState(m_index, state, 0);
}

void ShaderParam::Set(Gpu::DepthStencilState* state)
{
    if (Bound() && HasView(View::DepthStencil))
        m_shader->GetEffect()->SetDepthStencilState(m_index, state, 0);
}

// Skips HasView, so no conversion takes place and the bytes must already have the variable's
// layout. The target is still checked, because a constant buffer's index would name an unrelated
// variable.
void ShaderParam::SetRawValue(const void* data, uint32_t bytes)
{
    if (Bound() && m_target == Target::Variable)
        m_shader->GetEffect()->SetValue(m_index, data, bytes);
}

} // namespace Halvenmark::D3D11
