// The render device's frame-rate figures and statistics overlay.
#include "D3D11/RenderDevice.h"

#include "Core/System/ArtnetManager.h"
#include "D3D11/BitmapText.h"
#include "D3D11/Query.h"

namespace Halvenmark::D3D11 {

void RenderDevice::IssueFrameTimestamp()
{
    TimestampSlot& slot = m_timestampQueries[m_timestampIndex % kTimestampSlots];
    if (!slot.disjoint || !slot.timestamp)
        return;
    (void)slot.disjoint->Begin();
    (void)slot.timestamp->End();
    (void)slot.disjoint->End();
    ++m_timestampIndex;
}

void RenderDevice::UpdateGPUFrameRate()
{
    // Read after a present, slots index - 6 and index - 5 are the start and
    // end of the frame three frames back, so the wait rarely stalls.
    if (m_timestampIndex < 7)
        return;
    TimestampSlot& older = m_timestampQueries[(m_timestampIndex - 6) % kTimestampSlots];
    TimestampSlot& newer = m_timestampQueries[(m_timestampIndex - 5) % kTimestampSlots];
    if (!older.timestamp || !newer.timestamp || !older.disjoint->GetData() || !older.timestamp->GetData() ||
        !newer.timestamp->GetData())
        return;
    m_gpuFrameRates.Add(GpuFrameRateHistory::RateFromTimestamps(
        older.timestamp->GetTimestamp(), newer.timestamp->GetTimestamp(), older.disjoint->GetDisjoint().frequency));
}

double RenderDevice::GetAverageGPUFrameRate()
{
    return m_gpuFrameRates.GetAverageRate();
}

double RenderDevice::GetAverageGPUFrameTime()
{
    return m_gpuFrameRates.GetAverageFrameTime();
}

StatisticsFigures RenderDevice::GatherStatistics()
{
    StatisticsFigures figures;
    figures.averageFrameRate = GetAverageGPUFrameRate();
    figures.workingSetBytes = ProcessWorkingSetBytes();
    // The render-target cache's pools are the video memory shown.
    figures.videoMemoryKilobytes = m_renderTargetCache ? m_renderTargetCache->GetTotalKilobytes() : 0;
    figures.width = m_settings.m_width;
    figures.height = m_settings.m_height;
    if (const Core::ArtnetManager* artnet = Core::g_artnetManager)
    {
        figures.artnetActive = true;
        figures.artnetSecondsSinceReceive = artnet->GetLastUpdateTime() - artnet->GetLastPublishTime();
    }
    if (m_directShowHandler)
        figures.hasDirectShowCounts = m_directShowHandler->GetCaptureCounts(figures.directShow);
    if (m_mediaFoundationHandler)
        figures.hasMediaFoundationCounts = m_mediaFoundationHandler->GetCaptureCounts(figures.mediaFoundation);
    return figures;
}

void RenderDevice::DrawStatistics(const char* const* lines, int32_t lineCount)
{
    if (!m_bitmapText)
        return;
    const std::vector<std::string> text = FormatStatisticsLines(GatherStatistics(), lines, lineCount);
    const StatisticsLayout layout = StatisticsLayout::ForViewport(m_viewport.width, m_viewport.height);
    const Core::Colour grey(StatisticsLayout::kGrey, StatisticsLayout::kGrey, StatisticsLayout::kGrey, 1.0f);
    for (size_t i = 0; i < text.size(); ++i)
    {
        const Core::Vector2 position(StatisticsLayout::kLeft, StatisticsLayout::kTop - float(i) * layout.lineStep);
        (void)m_bitmapText->AddText(text[i], position, grey, layout.textScale);
    }
    m_bitmapText->Render();
}

} // namespace Halvenmark::D3D11
