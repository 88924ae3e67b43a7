/*
 * Runs the path helpers and the file search against small projects made for each test. Project
 * lays files out on disk, under a search path or in a mounted zip and turns relative names into
 * full paths, so that one set of expectations serves every storage. It undoes its change to the
 * search path or the mount when it goes, and the tests keep just one alive at a time. Other tests
 * check how paths are cut apart and what counts as an existing file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/File/BaseFileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// Where the files of a test project live: straight on the disk (paths name
// the temporary folder), under a search path, or in the mounted archive
// (paths carry a drive letter of another machine in both of these).
enum class Storage
{
    Disk,
    SearchPath,
    MountedArchive
};

const char* StorageName(Storage storage)
{
    switch (storage)
    {
    case Storage::Disk: return "disk";
    case Storage::SearchPath: return "search path";
    case Storage::MountedArchive: return "mounted archive";
    }
    return "";
}

// A project's files placed in one storage for the life of the object; the
// search path or the mount is undone at the end.
class Project
{
public:
    Project(Storage storage, const std::vector<std::string>& files) : m_storage(storage)
    {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string& file : files)
        {
            if (storage == Storage::MountedArchive)
                entries.emplace_back(file, "bytes of " + file);
            else
                m_temp.Write(file, "bytes of " + file);
        }
        switch (storage)
        {
        case Storage::Disk:
            m_root = m_temp.Path();
            // The path helpers split on backslashes alone, so a forward slash left in the root
            // would glue two folders into one part.
            for (char& c : m_root)
                if (c == '/')
                    c = '\\';
            break;
        case Storage::SearchPath:
            m_root = "D:";
            Core::BaseFileStream::PushSearchPath(m_temp.Path());
            break;
        case Storage::MountedArchive:
        {
            m_root = "D:";
            const std::string path = m_temp / "project.zip";
            EXPECT_TRUE(TestSupport::WriteRawZip(path, entries));
            EXPECT_TRUE(Core::ZipUtils::OpenZipFile(path, &m_archive));
            m_previousMount = Core::g_mountedArchive;
            Core::g_mountedArchive = m_archive.get();
            break;
        }
        }
    }
    // The body runs before the members are destroyed, so the global stops pointing at the archive
    // before m_archive frees it. The pop names no folder and relies on this project's being the
    // last one pushed.
    ~Project()
    {
        if (m_storage == Storage::SearchPath)
            Core::BaseFileStream::PopSearchPath();
        if (m_storage == Storage::MountedArchive)
            Core::g_mountedArchive = m_previousMount;
    }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // A path of the project in the system's backslash form.
    std::string operator()(const std::string& relative) const { return m_root + "\\" + relative; }

private:
    Storage m_storage;
    TestSupport::TempFolder m_temp;
    std::string m_root;
    // Declared after m_temp and so destroyed before it: the archive is let go before the folder
    // that holds its zip.
    std::unique_ptr<Core::ZipUtils::ZipFile> m_archive;
    Core::ZipUtils::ZipFile* m_previousMount = nullptr;
};

// A new storage has to be added here as well as in StorageName and the constructor's switch, or
// the loops below pass it by.
constexpr Storage kStorages[] = {Storage::Disk, Storage::SearchPath, Storage::MountedArchive};

TEST(FileResolutionTest, ParentFolderIsAlwaysRooted)
{
    struct Case
    {
        // A trailing backslash makes no difference: "a\b\" and "a\b" both lose "b" and give "\a\".
        // The root is its own parent, so a walk upwards has to stop there by itself.
        const char* folder;
        const char* parent;
    } cases[] = {
        {"\\a\\b\\c\\", "\\a\\b\\"},
        {"a\\b\\", "\\a\\"},
        {"\\a\\", "\\"},
        {"\\", "\\"},
        {"", "\\"},
        // Runs of backslashes are one separator; forward slashes are none.
        {"\\\\a\\\\\\b\\", "\\a\\"},
        {"\\a/b\\c\\", "\\a/b\\"},
        {"a\\b", "\\a\\"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(GetParentFolder(c.folder), c.parent);
    }
}

TEST(FileResolutionTest, PathPartsSplitDriveFolderAndFileName)
{
    EXPECT_EQ(GetPathDrive("D:\\new\\scene\\chair.lwo"), "D:");
    EXPECT_EQ(GetPathFolder("D:\\new\\scene\\chair.lwo"), "\\new\\scene\\");
    EXPECT_EQ(GetPathFileName("D:\\new\\scene\\chair.lwo"), "chair.lwo");
    EXPECT_EQ(GetPathDrive("chair.lwo"), "");
    EXPECT_EQ(GetPathFolder("chair.lwo"), "");
}

TEST(FileResolutionTest, TextureOfAnotherMachineIsFoundInTheTexturesFolder)
{
    for (Storage storage : kStorages)
    {
        SCOPED_TRACE(StorageName(storage));
        // The disk is searched without regard to case, as on the machine
        // that made the project.
        Project project(storage, {"new/scene/objects/Textures/Wood.PNG", "new/scene/objects/chair.lwo"});
        // The project has no \old\project\maps, so the file name is tried in the texture folders
        // beside chair.lwo. The result has the candidate's spelling, "textures\wood.png", not that
        // of the stored "Textures/Wood.PNG".
        EXPECT_EQ(ResolveFilePath("C:\\old\\project\\maps\\wood.png", project("new\\scene\\objects\\chair.lwo")),
                  project("new\\scene\\objects\\textures\\wood.png"));
        EXPECT_EQ(ResolveFilePath("C:\\old\\project\\maps\\stone.png", project("new\\scene\\objects\\chair.lwo")),
                  "");
    }
}

TEST(FileResolutionTest, CandidatesAreTriedInOrder)
{
    // Where a case has several files, they compete for one name. For "maps\wood.png" seen from
    // deep\x\y\z\scene.lws the search finds nothing in z, in y or in the texture folders, then
    // climbs to deep\x and stops before it reaches deep.
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        const char* name;
        const char* expected; // relative to the project, "" for none
    } cases[] = {
        {"as written", {"maps/wood.png", "scene/a/maps/wood.png"}, "\\maps\\wood.png", "maps\\wood.png"},
        {"beside the referencing file first",
         {"scene/a/maps/wood.png", "scene/maps/wood.png"}, "maps\\wood.png", "scene\\a\\maps\\wood.png"},
        {"then its parent, before the texture folders", {"scene/maps/wood.png", "scene/a/textures/wood.png"},
         "maps\\wood.png", "scene\\maps\\wood.png"},
        {"tex before texture and textures",
         {"scene/a/tex/wood.png", "scene/a/texture/wood.png", "scene/a/textures/wood.png"},
         "C:\\x\\wood.png", "scene\\a\\tex\\wood.png"},
        {"texture before textures", {"scene/a/texture/wood.png", "scene/a/textures/wood.png"},
         "C:\\x\\wood.png", "scene\\a\\texture\\wood.png"},
        {"nearest further ancestor", {"deep/maps/wood.png", "deep/x/maps/wood.png"}, "maps\\wood.png",
         "deep\\x\\maps\\wood.png"},
        {"the texture folders before the ancestors", {"deep/x/y/z/textures/wood.png", "deep/wood.png"},
         "wood.png", "deep\\x\\y\\z\\textures\\wood.png"},
        {"the bare file name beside the file last", {"scene/a/wood.png"}, "C:\\x\\maps\\wood.png",
         "scene\\a\\wood.png"},
        {"nothing", {"scene/a/chair.lwo"}, "C:\\x\\maps\\wood.png", ""},
    };
    for (Storage storage : kStorages)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(StorageName(storage)) + ": " + c.what);
            Project project(storage, c.files);
            // The label decides the referencing file: text holding "ancestor" starts four folders
            // down, other text in scene\a. Rewording a label can change what its case tests.
            const std::string referencing = project(std::string(c.what).find("ancestor") != std::string::npos
                                                        ? "deep\\x\\y\\z\\scene.lws"
                                                        : "scene\\a\\chair.lwo");
            std::string name = c.name;
            // The table cannot know the project's root, so a name starting with \maps is swapped
            // for the full path here, for instance "D:\maps\wood.png".
            if (name.rfind("\\maps", 0) == 0)
                name = project("maps\\wood.png");
            // An empty expectation must stay empty; passed through project it would become the
            // root and a backslash.
            const std::string expected = *c.expected ? project(c.expected) : std::string();
            EXPECT_EQ(ResolveFilePath(name, referencing), expected);
        }
    }
}

TEST(FileResolutionTest, BareNameNeverExistsByItself)
{
    TestSupport::TempFolder temp;
    temp.Write("wood.png", "pixels");
    // The current folder and the search path belong to the whole process, so both are put back
    // before temp is destroyed. The checks between are EXPECTs, so a failed one still reaches
    // those lines.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.Path());
    Core::BaseFileStream::PushSearchPath(temp.Path());

    // The file opens, in the current folder and under the search path, but
    // a name without a folder is no evidence of where it is.
    EXPECT_FALSE(IsExistingFile("wood.png"));
    // A drive with no backslash after it is still no folder, while ".\" or a lone leading
    // backslash is enough of one.
    EXPECT_FALSE(IsExistingFile("D:wood.png"));
    EXPECT_TRUE(IsExistingFile(".\\wood.png"));
    EXPECT_TRUE(IsExistingFile("\\wood.png"));
    // With no folder on the referencing file the parent folder is the root,
    // and that candidate puts a folder in front of the name.
    EXPECT_EQ(ResolveFilePath("wood.png", "chair.lwo"), "\\wood.png");
    EXPECT_EQ(ResolveFilePath("stone.png", "chair.lwo"), "");

    Core::BaseFileStream::PopSearchPath();
    std::filesystem::current_path(previous);
}

TEST(FileResolutionTest, ObjectFileIsPreferredOnlyWhenItExists)
{
    for (Storage storage : kStorages)
    {
        SCOPED_TRACE(StorageName(storage));
        {
            // Both files exist, so the .hob is returned although the name asks for the .lwo. The
            // inner scope ends this project before the next is made.
            Project project(storage, {"scene/chair.lwo", "scene/chair.hob", "scene/intro.lws"});
            EXPECT_EQ(ResolveFilePathPreferExtension("C:\\work\\chair.lwo", project("scene\\intro.lws"), ".hob"),
                      project("scene\\chair.hob"));
        }
        {
            Project project(storage, {"scene/chair.lwo", "scene/intro.lws"});
            EXPECT_EQ(ResolveFilePathPreferExtension("C:\\work\\chair.lwo", project("scene\\intro.lws"), ".hob"),
                      project("scene\\chair.lwo"));
            EXPECT_EQ(ResolveFilePathPreferExtension("C:\\work\\table.lwo", project("scene\\intro.lws"), ".hob"),
                      "");
        }
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
