#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <QTemporaryDir>

#include "Tool.h"
#include "support/Files.h"

namespace {

// The list kept beside this test: a package and a path under the prefix a line.
std::vector<std::string> ListedFiles()
{
    std::istringstream in(ReadFile(BRISKLET_SOURCE_DIR "/tests/app/install/files.txt"));
    std::vector<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            files.push_back(line.substr(line.find(' ') + 1));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Installs the build under root/usr, laid out as the package lays it out under /usr.
std::string Install(const QTemporaryDir &root)
{
    const std::string prefix = root.path().toStdString() + "/usr";
    const TToolRun run = RunTool(BRISKLET_CMAKE, {"--install", BRISKLET_BUILD_DIR, "--prefix", prefix});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    return prefix;
}

// Width and height from a PNG's header chunk; 0 x 0 when the bytes are not a PNG.
std::pair<unsigned, unsigned> PngSize(const std::string &bytes)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto word = [&](size_t at) {
        unsigned value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {word(16), word(20)};
}

} // namespace

TEST(Install, PutsTheListedFilesAndNoOthers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string prefix = Install(root);
    EXPECT_EQ(FilesUnder(prefix), ListedFiles());

    // Each PNG is rendered at the size of its folder.
    for (const std::string &file : ListedFiles()) {
        const size_t folder = file.find("/hicolor/");
        if (folder == std::string::npos || !file.ends_with(".png"))
            continue;
        const unsigned size = std::stoul(file.substr(folder + 9));
        EXPECT_EQ(PngSize(ReadFile(prefix + "/" + file)), std::make_pair(size, size)) << file;
    }

    const TToolRun version = RunTool(prefix + "/bin/brisklet-batch", {"--version"});
    EXPECT_EQ(version.Out, "brisklet-batch " BRISKLET_VERSION "\n");
}

TEST(Install, DesktopEntryMetadataAndIconAgree)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string prefix = Install(root);
    // validate-tree also checks that the metadata's launchable names an installed desktop file.
    const TToolRun tree = RunTool("appstreamcli", {"validate-tree", "--no-net", root.path().toStdString()});
    ASSERT_TRUE(tree.Started) << "appstreamcli (Debian package appstream) is missing";
    EXPECT_EQ(tree.ExitCode, 0) << tree.Out << tree.Err;
    const TToolRun desktop =
        RunTool("desktop-file-validate", {prefix + "/share/applications/org.example.brisklet.desktop"});
    ASSERT_TRUE(desktop.Started) << "desktop-file-validate (Debian package desktop-file-utils) is missing";
    EXPECT_EQ(desktop.ExitCode, 0);
    EXPECT_EQ(desktop.Out + desktop.Err, "");
}
