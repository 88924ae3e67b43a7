// Extraction to disk when the disk works against it: a full disk, and a link
// planted where the extraction's temporary file goes.

#include "Core/Zip/Unzipper.h"
#include "Core/Zip/Zipper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Core/Zip/NoiseBytes.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace {

// A planted link: when the process removes a file whose path starts with the
// prefix, a link to the victim takes its place at once, as another process
// racing the removal could make it.
struct PlantedLink
{
    std::string prefix;
    std::string victim;
    int planted = 0;
};
PlantedLink* g_plantedLink = nullptr;

} // namespace

// Every removal in this test program passes through here; without a planted
// link it is the system's own.
extern "C" int unlink(const char* path) noexcept
{
    const int result = ::unlinkat(AT_FDCWD, path, 0);
    PlantedLink* plant = g_plantedLink;
    if (result == 0 && plant && std::strncmp(path, plant->prefix.c_str(), plant->prefix.size()) == 0 &&
        ::symlink(plant->victim.c_str(), path) == 0)
        ++plant->planted;
    return result;
}

namespace Halvenmark::Core {
namespace {

using TestSupport::Noise;
using TestSupport::TempFolder;
namespace fs = std::filesystem;

std::string WriteArchive(const TempFolder& dir, const std::string& name, const std::string& data)
{
    const std::string path = dir / "archive.zip";
    CZipper writer;
    EXPECT_TRUE(writer.OpenZip(path));
    EXPECT_TRUE(writer.AddFileToZip(data.data(), data.size(), name));
    EXPECT_TRUE(writer.CloseZip());
    return path;
}

TEST(ZipExtractionTest, AFullDiskFailsTheExtractionAndKeepsTheOldFile)
{
    TempFolder dir;
    const std::string data = Noise(100000, 5);
    const std::string archive = WriteArchive(dir, "data.bin", data);
    for (bool existing : {true, false})
    {
        SCOPED_TRACE(existing);
        fs::remove_all(dir / "out");
        if (existing)
            dir.Write("out/data.bin", "old");
        else
            fs::create_directories(dir / "out");
        CUnzipper reader(archive);
        ASSERT_TRUE(reader.GotoFirstFile());
        TestSupport::ReportCapture reports;
        bool extracted;
        {
            TestSupport::FileSizeLimit limit(8192);
            ASSERT_TRUE(limit.IsActive());
            extracted = reader.UnzipFile((dir / "out").c_str());
        }
        EXPECT_FALSE(extracted);
        EXPECT_EQ(reader.GetLastError(), UnzipError::WriteFailed);
        EXPECT_TRUE(reports.Contains(std::strerror(EFBIG)));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), existing ? 1 : 0)
            << "no temporary file is left";
        if (existing)
        {
            EXPECT_EQ(TempFolder::Read(dir / "out/data.bin"), "old");
        }

        ASSERT_TRUE(reader.UnzipFile((dir / "out").c_str()));
        EXPECT_EQ(TempFolder::Read(dir / "out/data.bin"), data);
    }
}

// The temporary file is created exclusively and written through the
// descriptor that created it: a link that appears under its name can
// neither redirect the data nor become the extracted file.
TEST(ZipExtractionTest, ALinkPlantedAtTheTemporaryNameIsNeverFollowed)
{
    TempFolder dir;
    const std::string victim = dir.Write("victim.txt", "precious");
    const std::string archive = WriteArchive(dir, "data.bin", "entry data");
    fs::create_directories(dir / "out");

    PlantedLink plant{dir / "out/data.bin.", victim};
    g_plantedLink = &plant;
    CUnzipper reader(archive);
    const bool extracted = reader.GotoFirstFile() && reader.UnzipFile((dir / "out").c_str());
    g_plantedLink = nullptr;

    EXPECT_EQ(TempFolder::Read(victim), "precious");
    ASSERT_TRUE(extracted);
    EXPECT_FALSE(fs::is_symlink(dir / "out/data.bin"));
    EXPECT_EQ(TempFolder::Read(dir / "out/data.bin"), "entry data");
}

} // namespace
} // namespace Halvenmark::Core
