#include <cstdio>

#include "FXBase/Export/VideoProcessMessages.h"
#include "VideoProcessor.h"

// The encoder process of the video exporters: its only argument is the name
// of the channel the exporter created.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: quilm-videoprocessor CHANNEL\n");
        return Halvenmark::FXBase::VideoProcessMessages::kExitUsage;
    }
    return Halvenmark::VideoProcessor::RunVideoProcessor(argv[1]);
}
