#include "FwdFX/Meshing/BakedProceduralShader.h"

#include <cstring>
#include <limits>
#include <string>

#include "Base/LogMessage.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::FwdFX {

namespace BakedShaderBlob {

void PutWord(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* data)
{
    return uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
}

// The blob's size for a text of that length and that many compiled bytes;
// 0 when it does not fit the 32-bit sizes a resource keeps.
uint32_t SizeFor(size_t textLength, size_t byteCount)
{
    const uint64_t total = uint64_t(BakedProceduralShader::kHeaderBytes) + uint64_t(textLength) + 1 + byteCount;
    return total > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(total);
}

// Fills a block of SizeFor(text, count) bytes.
void Write(uint8_t* out, std::string_view text, const uint8_t* bytes, uint32_t byteCount)
{
    const uint32_t textBytes = static_cast<uint32_t>(text.size() + 1);
    PutWord(out, textBytes);
    PutWord(out + 4, byteCount);
    uint8_t* textAt = out + BakedProceduralShader::kHeaderBytes;
    if (!text.empty())
        std::memcpy(textAt, text.data(), text.size());
    textAt[text.size()] = 0;
    if (byteCount != 0)
        std::memcpy(textAt + textBytes, bytes, byteCount);
}

} // namespace BakedShaderBlob

BakedProceduralShader::BakedProceduralShader(FXBase::Node& wrapper, Fwd::MeshingBaseRootNode& root,
                                             EarlyStop earlyStop)
    : m_wrapper(wrapper), m_root(root), m_earlyStop(earlyStop)
{
}

BakedProceduralShader::~BakedProceduralShader() = default;

void BakedProceduralShader::Declare()
{
    m_wrapper.AddResourceProperty(kGroup, kPropertyName, "0", &m_resource);
}

std::vector<uint8_t> BakedProceduralShader::MakeBlob(std::string_view text, const uint8_t* bytes,
                                                     uint32_t byteCount)
{
    const uint32_t size = BakedShaderBlob::SizeFor(text.size(), byteCount);
    if (size == 0)
        return {};
    std::vector<uint8_t> blob(size);
    BakedShaderBlob::Write(blob.data(), text, bytes, byteCount);
    return blob;
}

bool BakedProceduralShader::ReadBlob(const uint8_t* data, size_t size, BlobView& out)
{
    if (!data || size < kHeaderBytes)
        return false;
    const uint32_t textBytes = BakedShaderBlob::GetWord(data);
    const uint32_t byteCount = BakedShaderBlob::GetWord(data + 4);
    // Both sizes come from a file: added in 64 bits they cannot wrap past
    // the check.
    if (textBytes == 0 || uint64_t(kHeaderBytes) + textBytes + byteCount > uint64_t(size))
        return false;
    if (data[kHeaderBytes + textBytes - 1] != 0)
        return false;
    out.m_text = reinterpret_cast<const char*>(data + kHeaderBytes);
    out.m_bytes = data + kHeaderBytes + textBytes;
    out.m_byteCount = byteCount;
    return true;
}

std::unique_ptr<uint8_t[]> BakedProceduralShader::BuildBlob(const Fwd::BaseShader& shader, uint32_t& size)
{
    const std::vector<uint8_t>* compiled = shader.GetCompiledEffect();
    if (!compiled || compiled->empty())
        return nullptr;
    const std::string& text = shader.GetSourceText();
    size = BakedShaderBlob::SizeFor(text.size(), compiled->size());
    if (size == 0 || compiled->size() > std::numeric_limits<uint32_t>::max())
    {
        HM_WARNING() << "Baked Shader: the compiled shader is too large to keep in the project";
        return nullptr;
    }
    auto blob = std::make_unique<uint8_t[]>(size);
    BakedShaderBlob::Write(blob.get(), text, compiled->data(), static_cast<uint32_t>(compiled->size()));
    return blob;
}

void BakedProceduralShader::Update()
{
    Fwd::BaseShader* current = m_root.m_generatedShader.GetCompiledShader();
    if (current == m_lastStored.Get())
        return;
    Store();
    // A store that stopped early leaves the last shader as it was, so the
    // next update tries again, unless the carrier waits for a new shader.
    if (m_earlyStop == EarlyStop::kWaitForNextShader)
        m_lastStored = Core::Ref<Fwd::BaseShader>(current);
}

void BakedProceduralShader::Store()
{
    FXBase::Property* property = m_wrapper.FindProperty(kGroup, kPropertyName);
    Fwd::BaseShader* current = m_root.m_generatedShader.GetCompiledShader();
    if (!property || !current)
        return;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> blob = BuildBlob(*current, size);
    if (!blob)
        return;
    if (auto* held = dynamic_cast<FXBase::NodeGeneratedResource*>(m_resource))
    {
        // The resource reports a file it cannot write; its bytes are new
        // either way and the project refers to it as before.
        (void)held->SetData(std::move(blob), size, std::string());
    }
    else
    {
        // Create frees the blob when it fails; the property then names no
        // resource.
        const int32_t id = FXBase::NodeGeneratedResource::Create(m_wrapper.GetName(), m_wrapper.GetGuid(),
                                                                 kFileExtension, std::move(blob), size, "");
        property->SetValueString(std::to_string(id));
        // The storage follows the new id, so the next store rewrites this
        // resource instead of making another.
        property->Update(0.0f, true);
    }
    m_lastStored = Core::Ref<Fwd::BaseShader>(current);
}

void BakedProceduralShader::Adopt(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return;
    BlobView view;
    if (!ReadBlob(data, size, view))
    {
        HM_WARNING() << "Baked Shader of \"" << m_wrapper.GetName()
                     << "\": the stored shader is damaged (its sizes overrun its " << size
                     << " bytes or its text is not terminated); it is ignored and the shader is compiled again";
        return;
    }
    if (!m_root.LoadCompiledProceduralShader(view.m_text, view.m_bytes, view.m_byteCount))
    {
        HM_WARNING() << "Baked Shader of \"" << m_wrapper.GetName()
                     << "\": the stored shader makes no effect; the shader is compiled again";
        return;
    }
    // The adopted shader is what the project holds already: storing it
    // again would only rewrite the same bytes.
    m_lastStored = Core::Ref<Fwd::BaseShader>(m_root.m_generatedShader.GetCompiledShader());
}

bool BakedProceduralShader::OnPropertyChanged(FXBase::Property* property)
{
    if (!property || property->GetName() != kPropertyName)
        return false;
    property->Update(0.0f, true);
    // A project may name a resource of another kind here; only a
    // node-generated one holds a blob.
    if (auto* held = dynamic_cast<FXBase::NodeGeneratedResource*>(m_resource))
        Adopt(held->GetData(), held->GetDataSize());
    return true;
}

bool BakedProceduralShader::QueryProperty(FXBase::PropertyQuery& query) const
{
    if (query.m_kind != FXBase::kQueryResourceClasses || !query.m_property ||
        query.m_property->GetName() != kPropertyName)
        return false;
    query.m_resourceClassIds.push_back(FXBase::NodeGeneratedResource::kClassId);
    return true;
}

} // namespace Halvenmark::FwdFX
