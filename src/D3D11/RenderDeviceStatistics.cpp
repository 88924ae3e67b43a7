// The render device's frame-rate figures and statistics overlay.
#include "D3D11/RenderDevice.h"

#include "Core/Net/ArtnetManager.h"
#include "D3D11/Text/BitmapText.h"

namespace Halvenmark::D3D11 {

// Optional parts keep the defaults of StatisticsFigures: the Art-Net fields are set only while its
// manager exists, and the capture counts only while their handler does.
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
        // This is the distance between two times the manager has recorded. The current clock is
        // not read, so the figure stands still while the manager records nothing new.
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
    // Tested first, so no figures are gathered when there is nothing to draw them with.
    if (!m_bitmapText)
        return;
    const std::vector<std::string> text = FormatStatisticsLines(GatherStatistics(), lines, lineCount);
    const StatisticsLayout layout = StatisticsLayout::ForViewport(m_viewport.width, m_viewport.height);
    const Core::Colour grey(StatisticsLayout::kGrey, StatisticsLayout::kGrey, StatisticsLayout::kGrey, 1.0f);
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Lines run down the screen as y falls: the first sits at kTop, the fourth at kTop minus
        // three line steps.
        const Core::Vector2 position(StatisticsLayout::kLeft, StatisticsLayout::kTop - float(i) * layout.lineStep);
        (void)m_bitmapText->AddText(text[i], position, grey, layout.textScale);
    }
    // One call after the loop draws the lines added above together.
    m_bitmapText->Render();
}

} // namespace Halvenmark::D3D11
