#pragma once

#include <gtest/gtest.h>

#include "FXBase/Resource/FileDialog.h"

namespace Halvenmark::FwdFX::Testing {

// What both optimise actions ask the host's dialog for: a ".kinect" file to
// write, filtered, with the overwrite question.
inline void ExpectKinectFileRequest(const FXBase::FileDialogRequest& request)
{
    EXPECT_EQ(request.title, "Kinect Stream Files");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "Kinect Stream Files (*.kinect)");
    EXPECT_EQ(request.filters[0].patterns, "*.kinect");
    EXPECT_EQ(request.filters[1].description, "All Files (*.*)");
    EXPECT_EQ(request.filters[1].patterns, "*.*");
    EXPECT_EQ(request.defaultExtension, ".kinect");
    EXPECT_FALSE(request.mustExist);
    EXPECT_TRUE(request.overwritePrompt);
}

} // namespace Halvenmark::FwdFX::Testing
