#include "Devices/NCAMManager.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

// The manager Create made, until Destroy.
NCAMManager*& CurrentNCAMManager()
{
    static NCAMManager* manager = nullptr;
    return manager;
}

template <int32_t N>
void SetIdentity(double (&matrix)[N * N])
{
    for (int32_t i = 0; i < N * N; ++i)
        matrix[i] = i % (N + 1) == 0 ? 1.0 : 0.0;
}

} // namespace

NCAMCameraData::NCAMCameraData()
{
    SetIdentity<3>(m_rotation);
    SetIdentity<4>(m_cameraMatrix);
    std::fill(std::begin(m_imageBufferIndices), std::end(m_imageBufferIndices), kNoImageBuffer);
}

void NCAMManager::BaseNCAMInstance::AdvanceFrame()
{
    m_delayed2 = m_delayed1;
    m_delayed1 = m_latest;
}

void NCAMManager::BaseNCAMInstance::SetCameraData(const NCAMCameraData& data)
{
    // Delayed 2 is the oldest frame still held: once the next step overwrites
    // it nothing reads its images again.
    for (int32_t& index : m_delayed2.m_imageBufferIndices)
    {
        if (index == NCAMCameraData::kNoImageBuffer)
            continue;
        ReleaseImageBuffer(index);
        index = NCAMCameraData::kNoImageBuffer;
    }
    m_previous = m_latest;
    m_latest = data;
}

int32_t NCAMManager::BaseNCAMInstance::AcquireImageBuffer(int32_t width, int32_t height, int32_t bytesPerPixel,
                                                          int32_t format)
{
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 ||
        uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel) > kMaxImageBufferBytes)
    {
        HM_WARNING() << "NCAM: no image buffer of " << width << " x " << height << " x " << bytesPerPixel
                     << " bytes";
        return -1;
    }
    for (size_t i = 0; i < m_imageBuffers.size(); ++i)
    {
        NCAMImageBuffer& buffer = *m_imageBuffers[i];
        if (!buffer.m_used && buffer.m_width == width && buffer.m_height == height &&
            buffer.m_bytesPerPixel == bytesPerPixel && buffer.m_format == format)
        {
            buffer.m_used = true;
            return static_cast<int32_t>(i);
        }
    }
    auto buffer = std::make_unique<NCAMImageBuffer>();
    buffer->m_data.resize(size_t(width) * size_t(height) * size_t(bytesPerPixel));
    buffer->m_width = width;
    buffer->m_height = height;
    buffer->m_format = format;
    buffer->m_bytesPerPixel = bytesPerPixel;
    buffer->m_used = true;
    m_imageBuffers.push_back(std::move(buffer));
    return static_cast<int32_t>(m_imageBuffers.size() - 1);
}

void NCAMManager::BaseNCAMInstance::ReleaseImageBuffer(int32_t idx)
{
    if (idx < 0 || idx >= GetImageBufferCount() || !m_imageBuffers[size_t(idx)])
        return;
    HM_ASSERT(m_imageBuffers[idx]->m_used);
    m_imageBuffers[size_t(idx)]->m_used = false;
}

const NCAMImageBuffer* NCAMManager::BaseNCAMInstance::GetImageBuffer(int32_t index) const
{
    return index >= 0 && index < GetImageBufferCount() ? m_imageBuffers[size_t(index)].get() : nullptr;
}

NCAMManager* NCAMManager::Create(bool enabled)
{
    if (!CurrentNCAMManager())
        CurrentNCAMManager() = new NCAMManager(enabled);
    return CurrentNCAMManager();
}

void NCAMManager::Destroy()
{
    delete CurrentNCAMManager();
    CurrentNCAMManager() = nullptr;
}

NCAMManager* NCAMManager::GetInstance()
{
    return CurrentNCAMManager();
}

bool NCAMManager::IsTrackingActive()
{
    return CurrentNCAMManager() && CurrentNCAMManager()->m_enabled;
}

bool NCAMManager::Connect(const std::string&, int32_t, int32_t, int32_t)
{
    return false;
}

bool NCAMManager::Disconnect(int32_t)
{
    return true;
}

void NCAMManager::AdvanceFrame()
{
    for (BaseNCAMInstance* instance : m_instances)
        instance->AdvanceFrame();
}

NCAMManager::BaseNCAMInstance* NCAMManager::GetInstance(int32_t index) const
{
    if (index < 0 || index >= GetInstanceCount())
        return nullptr;
    return m_instances[static_cast<size_t>(index)];
}

void NCAMManager::AddInstance(BaseNCAMInstance* instance)
{
    if (instance && std::find(m_instances.begin(), m_instances.end(), instance) == m_instances.end())
        m_instances.push_back(instance);
}

void NCAMManager::RemoveInstance(BaseNCAMInstance* instance)
{
    m_instances.erase(std::remove(m_instances.begin(), m_instances.end(), instance), m_instances.end());
}

} // namespace Halvenmark::Core
