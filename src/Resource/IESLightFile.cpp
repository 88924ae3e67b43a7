#include "Resource/IESLightFile.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "Resource/LookupTextFile.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Extracts up to count values while the stream is good. A failed
// extraction still appends what it produced (0) and ends the reading, so a
// short file gives short arrays and a huge announced count costs nothing.
void ReadValues(std::istream& numbers, uint32_t count, std::vector<double>& out)
{
    out.clear();
    for (uint32_t i = 0; i < count && numbers.good(); ++i)
    {
        double value = 0.0;
        numbers >> value;
        out.push_back(value);
    }
}

} // namespace

bool IESLightFile::Load(const std::string& path)
{
    LookupTextFile file;
    return file.Open(path, kMaxFileBytes) && Read(file.GetText());
}

bool IESLightFile::Read(std::string_view text)
{
    LineCursor lines(text);
    // Any one of the format tag's letters will do; the tag is not read.
    if (lines.Next().find_first_of("IESNA") == std::string_view::npos)
        return false;
    // The keyword lines carry nothing the profile uses; the first line that
    // mentions TILT, wherever, ends them.
    std::string_view tilt;
    bool foundTilt = false;
    while (!foundTilt && !lines.AtEnd())
    {
        tilt = lines.Next();
        foundTilt = tilt.find("TILT") != std::string_view::npos;
    }
    // Tilt tables, in the file or named by it, are not read: such a profile
    // has no data.
    if (!foundTilt || tilt.find("TILT=NONE") == std::string_view::npos || lines.AtEnd())
        return true;
    const std::string_view rest = lines.GetRest();
    std::string numbers;
    numbers.reserve(rest.size());
    std::copy_if(rest.begin(), rest.end(), std::back_inserter(numbers), [](char c) { return c != ','; });
    std::istringstream stream(std::move(numbers));
    ReadPhotometricData(stream);
    CreateGPUResources();
    return true;
}

void IESLightFile::ReadPhotometricData(std::istream& numbers)
{
    numbers >> m_numLamps >> m_lumensPerLamp >> m_candelaMultiplier >> m_numVerticalAngles >>
        m_numHorizontalAngles >> m_photometricType >> m_unitsType >> m_width >> m_length >> m_height >>
        m_ballastFactor >> m_ballastLampFactor >> m_inputWatts;
    ReadValues(numbers, m_numVerticalAngles, m_verticalAngles);
    ReadValues(numbers, m_numHorizontalAngles, m_horizontalAngles);
    m_candela.clear();
    // Rows stop with the numbers too: a count the file does not back adds
    // no empty rows.
    for (uint32_t h = 0; h < m_numHorizontalAngles && numbers.good(); ++h)
    {
        std::vector<double> row;
        ReadValues(numbers, m_numVerticalAngles, row);
        m_candela.push_back(std::move(row));
    }
}

} // namespace Halvenmark::HalvenmarkResource
