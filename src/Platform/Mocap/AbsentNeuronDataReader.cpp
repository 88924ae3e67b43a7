// The suit's reader library has no build for this platform, so loading it
// always fails and the reader reports the suit as absent.
#include "Platform/Mocap/NeuronDataReader.h"

namespace Halvenmark::Platform::Mocap {

std::unique_ptr<NeuronDataReaderLibrary> LoadNeuronDataReader(const std::string&)
{
    return nullptr;
}

} // namespace Halvenmark::Platform::Mocap
