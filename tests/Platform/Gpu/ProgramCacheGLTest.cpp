#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/PipelineTestSupport.h"

#include <cstring>

// Shaders made from one module share one linked program; a shader going
// never takes the program from under another, and re-making a shader that
// has gone links nothing.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

const char* const kStore = R"(
RWStructuredBuffer<uint> values : register(u0);
cbuffer Settings : register(b0) { uint add; };
[numthreads(4, 1, 1)]
void Store(uint3 id : SV_DispatchThreadID) { values[id.x] = id.x + add; }
[numthreads(4, 1, 1)]
void Double(uint3 id : SV_DispatchThreadID) { values[id.x] = 2 * id.x + add; }
)";

class ProgramCacheGLTest : public PipelineGLTest
{
protected:
    GlDevice& Gl() { return *static_cast<GlDevice*>(m_device); }

    // Runs the shader over four values and answers them.
    std::vector<uint32_t> Run(ComputeShader* shader)
    {
        BufferDesc desc;
        desc.byteWidth = 16;
        desc.bindFlags = BindFlag::UnorderedAccess;
        desc.miscFlags = ResourceMisc::BufferStructured;
        desc.structureByteStride = 4;
        Core::Ref<Buffer> buffer;
        EXPECT_EQ(m_device->CreateBuffer(desc, nullptr, &buffer), kOk);
        Core::Ref<UnorderedAccessView> view;
        EXPECT_EQ(m_device->CreateUnorderedAccessView(buffer.Get(), nullptr, &view), kOk);
        BufferDesc constants;
        constants.byteWidth = 16;
        constants.bindFlags = BindFlag::ConstantBuffer;
        const uint32_t add[4] = {10, 0, 0, 0};
        SubresourceData data{add, 0, 0};
        Core::Ref<Buffer> settings;
        EXPECT_EQ(m_device->CreateBuffer(constants, &data, &settings), kOk);
        m_context->CSSetShader(shader);
        UnorderedAccessView* uavs[] = {view.Get()};
        m_context->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
        Buffer* buffers[] = {settings.Get()};
        m_context->CSSetConstantBuffers(0, 1, buffers);
        m_context->Dispatch(1, 1, 1);
        m_context->CSSetShader(nullptr);
        return ReadBufferAs<uint32_t>(m_device, m_context, buffer.Get());
    }
};

TEST_F(ProgramCacheGLTest, OneModuleLinksOnceAndOutlivesEachOfItsShaders)
{
    const ShaderModule store = Compile(kStore, "Store", ShaderStage::Compute);
    const ShaderModule twice = Compile(kStore, "Double", ShaderStage::Compute);
    const uint64_t links = Gl().GetProgramCache().GetLinkCount();

    Core::Ref<ComputeShader> first, second, other;
    ASSERT_EQ(m_device->CreateComputeShader(store, &first), kOk);
    ASSERT_EQ(m_device->CreateComputeShader(store, &second), kOk);
    EXPECT_EQ(Gl().GetProgramCache().GetLinkCount(), links + 1);
    ASSERT_EQ(m_device->CreateComputeShader(twice, &other), kOk);
    EXPECT_EQ(Gl().GetProgramCache().GetLinkCount(), links + 2) << "another entry point is another program";

    // The shared program survives the shader that made it.
    first.Reset();
    EXPECT_EQ(Run(second.Get()), (std::vector<uint32_t>{10, 11, 12, 13}));
    EXPECT_EQ(Run(other.Get()), (std::vector<uint32_t>{10, 12, 14, 16}));

    // Made again after every shader of it has gone: kept, not linked anew.
    second.Reset();
    ASSERT_EQ(m_device->CreateComputeShader(store, &first), kOk);
    EXPECT_EQ(Gl().GetProgramCache().GetLinkCount(), links + 2);
    EXPECT_EQ(Run(first.Get()), (std::vector<uint32_t>{10, 11, 12, 13}));
}

TEST_F(ProgramCacheGLTest, OnlyTheMostRecentProgramsAreKeptWithoutShaders)
{
    const ShaderModule store = Compile(kStore, "Store", ShaderStage::Compute);
    const ShaderModule twice = Compile(kStore, "Double", ShaderStage::Compute);
    Gl().MakeCurrent();
    void* specialize = Gl().GetProcAddress("glSpecializeShaderARB");
    GlProgramCache cache(1);
    std::string log;
    uint32_t storeName = 0;
    {
        std::shared_ptr<GlLinkedProgram> program = cache.Get(store, specialize, log);
        ASSERT_NE(program, nullptr) << log;
        storeName = program->GetName();
    }
    EXPECT_EQ(cache.Get(store, specialize, log)->GetName(), storeName);
    EXPECT_EQ(cache.GetLinkCount(), 1u);
    ASSERT_NE(cache.Get(twice, specialize, log), nullptr); // pushes the first out
    EXPECT_NE(cache.Get(store, specialize, log), nullptr);
    EXPECT_EQ(cache.GetLinkCount(), 3u);

    ShaderModule broken = store;
    broken.spirv.resize(3);
    EXPECT_EQ(cache.Get(broken, specialize, log), nullptr);
    EXPECT_FALSE(log.empty());
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
