#include "FwdFX/Particles/Emitters/FwdParticleGPUProceduralEmitterNode.h"

#include <cstring>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kInternal = "Internal";
constexpr const char* kBakedShaderName = "Baked Shader";
constexpr uint32_t kRecordHeaderBytes = 8;

constexpr EnvelopeBinding kProceduralEmitterBindings[] = {
    {kAttributes, "Life", 0, "Life"},
    {kAttributes, "Randomness", 0, "Randomness"},
    {kAttributes, "Emission Rate", 0, "Emission Rate"},
    {kAttributes, "Life Randomness", 0, "Life Randomness"},
    {kAttributes, "Shadow Opacity", 0, "Shadow Opacity"},
    {kAttributes, "Max Particle Count", 0, "Max Particle Count"},
};

void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* data)
{
    return uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
}

} // namespace

FwdParticleGPUProceduralEmitterNode::FwdParticleGPUProceduralEmitterNode()
{
    SetColour(kNodeColour);
    AddEmitterProperties(*this, kAttributes, kSpawnSettings);
    AddFloatProperty(kAttributes, "Shadow Opacity", "1", &m_shadowOpacity);
    AddIntProperty(kAttributes, "Lighting", "1", &m_lighting);
    AddIntProperty(kAttributes, "Per Pixel Lighting", "0", &m_perPixelLighting);
    AddIntProperty(kAttributes, "Per Pixel Lighting Samples", "4", &m_perPixelLightingSamples);
    AddEmitterProperties(*this, kAttributes, {{EmitterSetting::kShader, "0"}});
    AddMaterialProperties(*this);
    AddResourceProperty(kInternal, kBakedShaderName, "0", &m_bakedShader);
    SetName("Procedural Emitter");
}

FwdParticleGPUProceduralEmitterNode::~FwdParticleGPUProceduralEmitterNode() = default;

void FwdParticleGPUProceduralEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUProceduralEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmitter(*this, emitter, kProceduralEmitterBindings));
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    emitter.m_lighting = m_lighting;
    emitter.m_perPixelLighting = m_perPixelLighting;
    emitter.m_perPixelLightingSamples = m_perPixelLightingSamples;
}

void FwdParticleGPUProceduralEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    const void* current = m_node.GetGenerator().m_generatedShader.GetCompiledShader();
    if (current != m_seenShader)
    {
        StoreBakedShader();
        m_seenShader = current;
    }
}

std::vector<uint8_t> FwdParticleGPUProceduralEmitterNode::MakeBakedShaderRecord(const std::string& text,
                                                                                 const std::vector<uint8_t>& bytes)
{
    const uint32_t textBytes = static_cast<uint32_t>(text.size() + 1);
    std::vector<uint8_t> record(kRecordHeaderBytes + textBytes + bytes.size());
    PutWord(record, 0, textBytes);
    PutWord(record, 4, static_cast<uint32_t>(bytes.size()));
    std::memcpy(record.data() + kRecordHeaderBytes, text.c_str(), textBytes);
    if (!bytes.empty())
        std::memcpy(record.data() + kRecordHeaderBytes + textBytes, bytes.data(), bytes.size());
    return record;
}

bool FwdParticleGPUProceduralEmitterNode::ReadBakedShaderRecord(const uint8_t* data, uint32_t size,
                                                                const char*& text, const uint8_t*& bytes,
                                                                uint32_t& byteCount)
{
    if (!data || size < kRecordHeaderBytes)
        return false;
    const uint32_t textBytes = GetWord(data);
    const uint32_t compiledBytes = GetWord(data + 4);
    // The sizes come from a file: both must fit in what was read.
    if (textBytes == 0 || uint64_t(kRecordHeaderBytes) + textBytes + compiledBytes > size)
        return false;
    if (data[kRecordHeaderBytes + textBytes - 1] != 0)
        return false;
    text = reinterpret_cast<const char*>(data + kRecordHeaderBytes);
    bytes = data + kRecordHeaderBytes + textBytes;
    byteCount = compiledBytes;
    return true;
}

void FwdParticleGPUProceduralEmitterNode::StoreBakedShader()
{
    FXBase::Property* property = FindProperty(kInternal, kBakedShaderName);
    const Fwd::GeneratedProceduralShader& generated = m_node.GetGenerator().m_generatedShader;
    const std::vector<uint8_t>* compiled = generated.GetCompiledBytes();
    if (!property || !compiled)
        return;
    std::vector<uint8_t> record = MakeBakedShaderRecord(generated.GetSourceText(), *compiled);
    const uint32_t size = static_cast<uint32_t>(record.size());
    auto data = std::make_unique<uint8_t[]>(size);
    std::memcpy(data.get(), record.data(), size);
    if (auto* held = dynamic_cast<FXBase::NodeGeneratedResource*>(m_bakedShader))
    {
        (void)held->SetData(std::move(data), size, std::string());
        return;
    }
    const int32_t id =
        FXBase::NodeGeneratedResource::Create(GetName(), GetGuid(), kBakedShaderExtension, std::move(data), size, "");
    if (id != 0)
    {
        property->SetValueString(std::to_string(id));
        property->Update(0.0f, true);
    }
}

void FwdParticleGPUProceduralEmitterNode::OnPropertyChanged(FXBase::Property* property)
{
    if (property && property->GetName() == kBakedShaderName)
    {
        property->Update(0.0f, true);
        if (auto* held = dynamic_cast<FXBase::NodeGeneratedResource*>(m_bakedShader))
        {
            const char* text = nullptr;
            const uint8_t* bytes = nullptr;
            uint32_t count = 0;
            if (ReadBakedShaderRecord(held->GetData(), held->GetDataSize(), text, bytes, count))
            {
                (void)m_node.GetGenerator().LoadCompiledProceduralShader(text, bytes, count);
                // A restored shader is already stored.
                m_seenShader = m_node.GetGenerator().m_generatedShader.GetCompiledShader();
            }
        }
    }
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdParticleGPUProceduralEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerEmitterQuery(query, {"Respawn Enabled", "Lighting", "Per Pixel Lighting"}) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
