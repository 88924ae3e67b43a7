#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/ShaderModule.h"

namespace Halvenmark::D3D11 {

class Shader;
class VertexBuffer;

// A pass's vertex-input signature: the module of its vertex shader, which
// says where each semantic is read. Its address is stable for one pass of
// one effect, so it identifies the pass in the input-layout cache.
using PassSignature = Platform::Gpu::ShaderModule;

// One record of a vertex declaration, as the owners of vertex formats fill it.
struct VertexElement
{
    VertexBuffer* stream = nullptr;
    Platform::Gpu::InputElementDesc element;
    uint32_t stride = 0;
    uint32_t extra = 0;
};

// A GPU input layout with the element descriptions it was made from. The
// semantic-name pointers are copied as pointers: their strings belong to the
// declaration's owner and must outlive the layout.
class InputLayout : public Core::RefCounter
{
public:
    InputLayout() = default;
    ~InputLayout() override;

    bool Create(const Platform::Gpu::InputElementDesc* elements, uint32_t count, const PassSignature* signature,
                uint32_t signatureSize);

    Platform::Gpu::InputLayout* GetLayout() const { return m_layout.Get(); }
    const std::vector<Platform::Gpu::InputElementDesc>& GetElements() const { return m_elements; }
    const PassSignature* GetSignature() const { return m_signature; }

private:
    Core::Ref<Platform::Gpu::InputLayout> m_layout;
    std::vector<Platform::Gpu::InputElementDesc> m_elements;
    const PassSignature* m_signature = nullptr;
};

// One technique of a shader's effect with a record per pass.
class ShaderTechnique
{
public:
    struct Description
    {
        std::string name;
        uint32_t passes = 0;
        uint32_t annotations = 0;
    };
    struct PassRecord
    {
        uint32_t pass = 0;                      // index inside the technique
        const PassSignature* signature = nullptr; // null when the pass has no vertex shader
        uint32_t signatureSize = 0;             // the signature's input count
    };

    explicit ShaderTechnique(Shader* shader) : m_shader(shader) {}
    virtual ~ShaderTechnique() = default;

    bool Create(int technique);

    const Description& GetDesc() const { return m_desc; }
    uint32_t GetPassCount() const { return m_desc.passes; }
    const std::vector<PassRecord>& GetPasses() const { return m_passes; }
    int GetIndex() const { return m_technique; }

private:
    Shader* m_shader = nullptr;
    int m_technique = -1;
    Description m_desc;
    std::vector<PassRecord> m_passes;
};

} // namespace Halvenmark::D3D11
