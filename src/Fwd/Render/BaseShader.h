#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Core/System/Array.h"
#include "D3D11/Shader.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/Semantic.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class StructuredBuffer;
class ShaderParam;
class VolumeTexture;
class ShaderTechnique;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class RenderContext;

// One automatic binding: a parameter and the id of its semantic.
struct SemanticBinding
{
    uint32_t m_semanticId = 0;
    D3D11::ShaderParam* m_param = nullptr;
};

// The engine's effect class. When the effect is made it resolves every
// variable's semantic to an id of the engine's semantic table once, and
// keeps the pairs in a binding list; before each draw or dispatch the list
// sets those variables from the render context. Variables whose semantic
// the table does not know are their users' to set. Parameters are also
// found by name and by semantic without allocating. Render thread only.
class BaseShader : public D3D11::Shader
{
public:
    static constexpr uint32_t kMaxSemanticId = ToId(Semantic::kRwVoxelPackedTargetBuffer);

    BaseShader();
    ~BaseShader() override;

    // The table's id of a semantic (letter case ignored); 0 when unknown.
    static int GetSemanticId(std::string_view semantic);

    // Refills a technique's binding list, or with null the effect-wide one.
    void BuildSemanticBindings(D3D11::ShaderTechnique* technique);
    // Sets every bound parameter from the context, in list order.
    void BindContextParameters(const RenderContext& ctx, const Core::Array<SemanticBinding>& bindings);

    // The first parameter of the semantic, matched exactly (letter case
    // counts); null when the effect has none. Allocation-free.
    D3D11::ShaderParam* GetParamBySemantic(std::string_view semantic) const;
    // The first parameter of the name; null when none. Allocation-free.
    D3D11::ShaderParam* GetParamByName(std::string_view name) const;
    // When the effect has a variable of the semantic, sets it to the
    // texture the pointer holds (null unbinds); nothing otherwise.
    void SetTextureParam(std::string_view semantic, D3D11::Texture* const* texture);
    // When the effect has a variable of the semantic, binds the volume's
    // shader view to it (null unbinds); nothing otherwise.
    void SetVolumeTextureParam(std::string_view semantic, D3D11::VolumeTexture* volume);
    // When the effect has a variable of the semantic, sets the matrix.
    void SetMatrixBySemantic(std::string_view semantic, const Core::Matrix& matrix);

    // Binds the context, then runs every pass of the selected technique as
    // a compute dispatch of x × y × z groups.
    void Dispatch(const RenderContext& ctx, uint32_t x, uint32_t y, uint32_t z);
    // The same with the group counts taken from the argument buffer.
    void DispatchIndirect(const RenderContext& ctx, D3D11::DrawIndirectArgumentBuffer& arguments);

    // Sets the variable "CurrentRasterState"; nothing when the effect has none.
    void SetRasterState(Platform::Gpu::RasterizerState* state);

    // Setters by semantic for compute passes; each does nothing when the
    // effect lacks the semantic. A semantic starting "RW" takes the
    // buffer's unordered-access view, any other its shader-resource view.
    void SetStructuredBufferParam(std::string_view semantic, D3D11::StructuredBuffer* buffer);
    void SetUIntParam(std::string_view semantic, uint32_t value);
    void SetIntParam(std::string_view semantic, const int32_t& value);
    void SetFloatParam(std::string_view semantic, float value);
    void SetMatrixParam(std::string_view semantic, const Core::Matrix& matrix);
    // Semantic setters for the variables the binding list leaves to their
    // users; each does nothing when the effect has no such variable. The
    // values are what ShaderParam::Set takes: one value, a vector's parts, a
    // view with its initial count, or an array and its count.
    template <typename... Values>
    void SetParam(std::string_view semantic, const Values&... values)
    {
        if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
            param->Set(values...);
    }
    // The same for a variable found by its name.
    template <typename... Values>
    void SetParamByName(std::string_view name, const Values&... values)
    {
        if (D3D11::ShaderParam* param = GetParamByName(name))
            param->Set(values...);
    }
    // Binds the unordered-access view of a buffer, texture, volume or target
    // for writing; a null resource unbinds.
    template <typename Resource>
    void SetWritable(std::string_view semantic, const Resource* resource)
    {
        if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
            param->Set(resource ? resource->m_unorderedAccessView.Get() : nullptr);
    }
    // Copies bytes into the variable as they are.
    void SetRawParam(std::string_view semantic, const void* data, uint32_t bytes);

    // Selects the technique and dispatches ceil(count / 64) groups of 64;
    // false when the effect lacks the technique.
    bool DispatchTechnique(const RenderContext& ctx, std::string_view technique, uint32_t count);

    const Core::Array<SemanticBinding>& GetSemanticBindings() const { return m_semanticBindings; }
    // The binding list of a technique of this effect; null for another's.
    const Core::Array<SemanticBinding>* GetTechniqueBindings(const D3D11::ShaderTechnique* technique) const;

protected:
    // Builds the binding lists and both maps; always true.
    bool OnEffectCreated() override;

private:
    using ParamMap = std::map<std::string, D3D11::ShaderParam*, std::less<>>;

    Core::Array<SemanticBinding>* BindingListFor(D3D11::ShaderTechnique* technique);

    ParamMap m_paramsBySemantic;
    ParamMap m_paramsByName;
    Core::Array<SemanticBinding> m_semanticBindings;
    // One list per technique, by technique index.
    std::vector<Core::Array<SemanticBinding>> m_techniqueBindings;
};

} // namespace Halvenmark::Fwd
