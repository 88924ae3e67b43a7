#include "Base/LogMessage.h"
#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/PipelineTestSupport.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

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

// The modules of these tests are their own (the device's cache has linked
// none of them before), one per test.
std::string RecordedSource(uint32_t add)
{
    return std::string(R"(
RWStructuredBuffer<uint> values : register(u0);
cbuffer Settings : register(b0) { uint add; };
[numthreads(4, 1, 1)]
void Store(uint3 id : SV_DispatchThreadID) { values[id.x] = id.x * 3 + add + )") +
           std::to_string(add) + "; }\n";
}

std::vector<std::string>* g_recordReports = nullptr;

bool CaptureRecordReport(int, const std::string&, int, const std::string&, const std::string& text)
{
    if (g_recordReports)
        g_recordReports->push_back(text);
    return true;
}

// A record folder of the test's own, set as the process's while the test
// runs, and the reports made meanwhile.
class ProgramRecordGLTest : public ProgramCacheGLTest
{
protected:
    void SetUp() override
    {
        ProgramCacheGLTest::SetUp();
        std::string path = "/tmp/hm_records_XXXXXX";
        ASSERT_NE(::mkdtemp(path.data()), nullptr);
        m_folder = path;
        GlProgramCache::SetRecordFolder(m_folder);
        g_recordReports = &m_reports;
        ASSERT_TRUE(Core::AddLogHandler(CaptureRecordReport));
        Gl().MakeCurrent();
        m_specialize = Gl().GetProcAddress("glSpecializeShaderARB");
    }
    void TearDown() override
    {
        Core::RemoveLogHandler(CaptureRecordReport);
        g_recordReports = nullptr;
        GlProgramCache::SetRecordFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        ProgramCacheGLTest::TearDown();
    }
    size_t Reports(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& r : m_reports)
            n += r.find(part) != std::string::npos;
        return n;
    }
    // The record a module has or would have; the cache reads the driver.
    std::string RecordOf(const ShaderModule& module)
    {
        GlProgramCache reader(0);
        Gl().MakeCurrent();
        return GlProgramCache::RecordPath(m_folder, reader.DigestOf(module));
    }
    // Links the module in a cache of its own, as an earlier run of the
    // program did, which leaves its record.
    void LinkAsAnEarlierRun(const ShaderModule& module)
    {
        GlProgramCache earlier(0);
        std::string log;
        Gl().MakeCurrent();
        ASSERT_NE(earlier.Get(module, m_specialize, log), nullptr) << log;
        EXPECT_EQ(earlier.GetLinkCount(), 1u);
    }
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_folder;
    void* m_specialize = nullptr;
    std::vector<std::string> m_reports;
};

TEST_F(ProgramRecordGLTest, ARecordedModuleLinksAtItsFirstDispatchAndComputesTheSame)
{
    const ShaderModule module = Compile(RecordedSource(1).c_str(), "Store", ShaderStage::Compute);
    const std::string record = RecordOf(module);
    LinkAsAnEarlierRun(module);
    ASSERT_EQ(ReadAll(record).size(), GlProgramCache::kRecordSize);

    const uint64_t links = Gl().GetProgramCache().GetLinkCount();
    Core::Ref<ComputeShader> shader;
    ASSERT_EQ(m_device->CreateComputeShader(module, &shader), kOk);
    EXPECT_EQ(Gl().GetProgramCache().GetLinkCount(), links) << "made, but not linked yet";
    EXPECT_EQ(Run(shader.Get()), (std::vector<uint32_t>{11, 14, 17, 20}));
    EXPECT_EQ(Gl().GetProgramCache().GetLinkCount(), links + 1);
    EXPECT_EQ(Run(shader.Get()), (std::vector<uint32_t>{11, 14, 17, 20}));
    EXPECT_EQ(Gl().GetProgramCache().GetLinkCount(), links + 1);
    EXPECT_EQ(Reports("record"), 0u);
}

TEST_F(ProgramRecordGLTest, AModuleWithoutARecordLinksAtOnceAndLeavesOne)
{
    const ShaderModule module = Compile(RecordedSource(2).c_str(), "Store", ShaderStage::Compute);
    const std::string record = RecordOf(module);
    const uint64_t links = Gl().GetProgramCache().GetLinkCount();
    Core::Ref<ComputeShader> shader;
    ASSERT_EQ(m_device->CreateComputeShader(module, &shader), kOk);
    EXPECT_EQ(Gl().GetProgramCache().GetLinkCount(), links + 1);
    EXPECT_EQ(ReadAll(record).size(), GlProgramCache::kRecordSize);
    EXPECT_EQ(Run(shader.Get()), (std::vector<uint32_t>{12, 15, 18, 21}));
}

// A record that does not vouch for the module it is found for is refused
// with a report; the module is validated and linked as if it had none, and
// its record is written anew.
TEST_F(ProgramRecordGLTest, ADamagedRecordIsRefusedAndTheModuleLinkedAndRecordedAgain)
{
    struct Damage
    {
        const char* what;
        void (*apply)(std::string& record);
    };
    const Damage damages[] = {
        {"a changed digest byte", [](std::string& r) { r[20] = char(r[20] ^ 0x40); }},
        {"cut short", [](std::string& r) { r.resize(r.size() - 5); }},
        {"padded", [](std::string& r) { r += "x"; }},
        {"another version", [](std::string& r) { r[4] = char(r[4] + 1); }},
    };
    uint32_t add = 10;
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        m_reports.clear();
        const ShaderModule module = Compile(RecordedSource(add++).c_str(), "Store", ShaderStage::Compute);
        const std::string record = RecordOf(module);
        LinkAsAnEarlierRun(module);
        std::string bytes = ReadAll(record);
        const std::string good = bytes;
        damage.apply(bytes);
        std::ofstream(record, std::ios::binary | std::ios::trunc) << bytes;

        GlProgramCache next(0);
        std::string log;
        Gl().MakeCurrent();
        const std::shared_ptr<GlLinkedProgram> program = next.Get(module, m_specialize, log);
        ASSERT_NE(program, nullptr) << log;
        EXPECT_EQ(next.GetLinkCount(), 1u) << "linked at once";
        EXPECT_TRUE(program->IsLinked());
        EXPECT_EQ(Reports("refused"), 1u);
        EXPECT_EQ(ReadAll(record), good) << "written again";
    }
}

// A record planted under a broken module's name (another module's, whole
// and well formed) vouches for nothing: the broken words are still
// validated, and refused before the driver sees them.
TEST_F(ProgramRecordGLTest, ARecordOfOtherWordsLetsNoModuleSkipValidation)
{
    const ShaderModule module = Compile(RecordedSource(30).c_str(), "Store", ShaderStage::Compute);
    LinkAsAnEarlierRun(module);
    ShaderModule broken = module;
    broken.spirv.resize(broken.spirv.size() - 7);
    std::filesystem::copy_file(RecordOf(module), RecordOf(broken));

    GlProgramCache next(0);
    std::string log;
    Gl().MakeCurrent();
    EXPECT_EQ(next.Get(broken, m_specialize, log), nullptr);
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(Reports("refused"), 1u);
    Core::Ref<ComputeShader> shader;
    EXPECT_EQ(m_device->CreateComputeShader(broken, &shader), kErrorInvalidArg);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
