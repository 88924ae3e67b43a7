#pragma once

#include <cstdint>
#include <string_view>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/SharedObjects.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

class DrawIndirectArgumentBuffer;
class RawBuffer;
class Shader;
class StructuredBuffer;

// Turns counts that live on the GPU into the arguments of indirect draws and
// dispatches, each with a compute shader of one thread, so that no count
// travels to the CPU. Every generator shares one effect, compiled from text
// when the first generator is made and released with the last one. After a
// technique has run, the writable copy of the argument buffer is copied into
// the buffer the indirect call reads.
class GenerateDrawCall : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    static constexpr const char* kEffectName = "GenerateDrawCallShader";
    // Fixed limits of the operations that take none from the caller.
    static constexpr uint32_t kDispatch2ElementsPerGroup = 64;
    static constexpr uint32_t kDispatch2MaxElements = 4194304;
    static constexpr uint32_t kMultiplyMaxElements = 1048576;
    static constexpr uint32_t kDrawMaxElements = 16777216;
    // Vertices a counted element draws: two triangles.
    static constexpr uint32_t kVerticesPerCountedElement = 6;

    GenerateDrawCall();
    ~GenerateDrawCall() override;

    void GenerateDispatch(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count, uint32_t elementIndex,
                          uint32_t elementsPerGroup, uint32_t maxElements);
    void GenerateDispatch2(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count, StructuredBuffer* count2);
    void GenerateDispatch2Literal(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count, uint32_t countValue,
                                  uint32_t elementsPerGroup, uint32_t maxElements);
    void GenerateDispatchRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count, uint32_t elementsPerGroup,
                             uint32_t maxElements);
    // As GenerateDispatchRaw, with more groups than one axis holds folded
    // into y: x is halved (rounded up) and y doubled until x fits. The
    // program dispatched finds its own x extent by folding the same clamped
    // count the same way, and skips the groups past the count that the
    // rounding adds.
    void GenerateFoldedDispatchRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count,
                                   uint32_t elementsPerGroup, uint32_t maxElements);
    // GenerateDispatch, GenerateDispatch2 and GenerateDispatch2Literal with
    // their groups folded into rows as GenerateFoldedDispatchRaw folds them.
    void GenerateFoldedDispatch(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count, uint32_t elementIndex,
                                uint32_t elementsPerGroup, uint32_t maxElements);
    void GenerateFoldedDispatch2(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                 StructuredBuffer* count2, uint32_t elementsPerGroup, uint32_t maxElements);
    void GenerateFoldedDispatch2Literal(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                        uint32_t countValue, uint32_t elementsPerGroup, uint32_t maxElements);
    // From the hidden counter of `source`'s write view.
    void GenerateDispatchFromCounter(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* source,
                                     uint32_t elementsPerGroup, uint32_t maxElements);
    // Writes the product of the two counts into `output`'s first element.
    void MultiplyCount(StructuredBuffer* output, StructuredBuffer* count, StructuredBuffer* count2);
    void GenerateDraw(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count, uint32_t elementsPerGroup);
    void GenerateDrawRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count, uint32_t elementsPerGroup);
    void GenerateDrawFromCounter(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* source);
    void GenerateDrawIndexed(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count, uint32_t elementIndex,
                             uint32_t elementsPerGroup, uint32_t maxElements);
    void GenerateDrawIndexedRaw(DrawIndirectArgumentBuffer* arguments, RawBuffer* count);
    void GenerateDrawInstanced(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                               uint32_t verticesPerInstance);
    void GenerateDrawIndexedInstanced(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                      uint32_t indicesPerInstance);
    void GenerateDrawInstancedIndexCountBuffer(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                               StructuredBuffer* indexCount);
    void GenerateDrawIndexedInstancedIndexCountBuffer(DrawIndirectArgumentBuffer* arguments, StructuredBuffer* count,
                                                      StructuredBuffer* indexCount);
    // A one-thread dispatch into a scratch buffer, issued after indirect draws.
    void DummyDispatch();

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return 0; }

    Shader* GetShader() const { return m_shader.Get(); }
    static std::string_view GetEffectText();

private:
    void SetCount(const char* semantic, StructuredBuffer* buffer);
    void SetCount(const char* semantic, RawBuffer* buffer);
    void SetNumber(const char* semantic, uint32_t value);
    void SetTarget(Platform::Gpu::UnorderedAccessView* view);
    // Runs every pass of the technique as a dispatch of one group.
    void RunTechnique(const char* name);
    // Writes into `arguments`' writable copy, then copies it for the call.
    void Generate(DrawIndirectArgumentBuffer* arguments, const char* technique);
    // Binds the count buffer, its element index and the group bounds every
    // generation reads, then generates with the technique.
    template <typename Count>
    void GenerateCounted(DrawIndirectArgumentBuffer* arguments, const char* countSemantic, Count* count,
                         uint32_t elementIndex, uint32_t elementsPerGroup, uint32_t maxElements,
                         const char* technique);

    SharedRef<Shader> m_shader;
};

} // namespace Halvenmark::D3D11
