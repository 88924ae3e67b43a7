#pragma once

// Feeds arbitrary bytes to the IES light profile reader and builds the
// lookup table of whatever it read. Shared by the libFuzzer target and by
// the test that replays the corpus.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Base/Ref.h"
#include "Fwd/Objects/IESLightFile.h"
#include "Resource/IESLightFile.h"

namespace Halvenmark::Fuzz {

// Answers 1 when the reader took the bytes.
inline int FeedIesProfile(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto profile = Core::MakeRefAdopted(new HalvenmarkResource::IESLightFile());
    if (!profile->Read(text))
        return 0;
    // The table the GPU side uploads, computed without a device.
    auto table = Core::MakeRefAdopted(new Fwd::IESLightFile());
    table->m_verticalAngles = profile->m_verticalAngles;
    table->m_candela = profile->m_candela;
    Fwd::IESLightFile::Profile values{};
    (void)table->ComputeProfile(values);
    return 1;
}

} // namespace Halvenmark::Fuzz
