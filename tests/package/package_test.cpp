// The Debian package as a user gets it: made with CPack from this build,
// unpacked into a scratch root with dpkg -x, and the installed vorn run from
// there to the free firmware's prompt; its fields, files, desktop entry and
// lintian's verdict checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/vorn_process.h"

namespace {

namespace fs = std::filesystem;
using vorn_test::read_file;

bool have_tool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A shell command's output and errors together, and its status.
struct Shell {
    int status = -1;
    std::string out;
};

Shell shell(const fs::path& dir, const std::string& command)
{
    const fs::path out = dir / "shell.out";
    const std::string cmd = "cd '" + dir.string() + "' && (" + command + ") > '" + out.string() + "' 2>&1 </dev/null";
    const int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(out)};
}

class Package : public testing::Test {
protected:
    static inline fs::path dir, deb, root;
    static inline std::string made;

    static void SetUpTestSuite()
    {
        for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "file"})
            if (!have_tool(tool)) {
                made = std::string("'") + tool + "' is not installed (tools/install-deps.sh --package)";
                return;
            }
        dir = vorn_test::scratch_dir("vorn-package");
        // CPack first brings the build tree up to date: one at a time, as
        // this program may run twice at once (in order and shuffled).
        const int lock = open(VORN_BINARY_DIR "/.vorn-package.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0) flock(lock, LOCK_EX);
        const Shell cpack = shell(dir, "cpack -G DEB -B '" + dir.string() + "' --config '" VORN_BINARY_DIR
                                       "/CPackConfig.cmake'");
        if (lock >= 0) close(lock);
        if (cpack.status != 0) {
            made = "cpack failed:\n" + cpack.out;
            return;
        }
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".deb") deb = e.path();
        root = dir / "root";
        const Shell x = shell(dir, "dpkg -x '" + deb.string() + "' root");
        if (deb.empty() || x.status != 0) made = "no package to unpack:\n" + cpack.out + x.out;
    }

    static void TearDownTestSuite()
    {
        if (!dir.empty()) fs::remove_all(dir);
    }

    void SetUp() override
    {
        if (made.starts_with("'")) GTEST_SKIP() << made;
        ASSERT_TRUE(made.empty()) << made;
    }
};

TEST_F(Package, NamedAndDescribedForApt)
{
    const Shell arch = shell(dir, "dpkg --print-architecture");
    EXPECT_EQ(deb.filename().string(), "vorn_" VORN_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb");
    const Shell info = shell(dir, "dpkg-deb -f '" + deb.string() + "' Package Version Depends Section");
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Package: vorn\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Version: " VORN_VERSION "\n"), std::string::npos) << info.out;
    // Read off the libraries the programs link, with their versions.
    for (const char* lib : {"libc6 (>=", "libstdc++6 (>=", "libsdl1.2debian", "libedit2", "libspng0", "libchafa0",
                            "libsndfile1", "libre2-9"})
        EXPECT_NE(info.out.find(lib), std::string::npos) << lib << " missing from\n" << info.out;
}

TEST_F(Package, HoldsTheProgramsPagesFirmwareExampleAndDesktopEntry)
{
    for (const char* f : {"usr/bin/vorn", "usr/bin/cpmrun", "usr/share/man/man1/vorn.1.gz",
                          "usr/share/man/man1/cpmrun.1.gz", "usr/share/vorn/lynx48-1.rom", "usr/share/vorn/lynx128-3.rom",
                          "usr/share/vorn/vorn-firmware.noi", "usr/share/doc/vorn/copyright",
                          "usr/share/doc/vorn/changelog.gz", "usr/share/doc/vorn/examples/hello/hello.c",
                          "usr/share/applications/vorn.desktop", "usr/share/icons/hicolor/64x64/apps/vorn.png",
                          "usr/lib/vorn/vorn-desktop"})
        EXPECT_TRUE(fs::is_regular_file(root / f)) << f;
    // The icon is what its folder says: 64 x 64.
    const std::string png = read_file(root / "usr/share/icons/hicolor/64x64/apps/vorn.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x40\0\0\0\x40", 8));
    if (have_tool("desktop-file-validate")) {
        const Shell v = shell(dir, "desktop-file-validate root/usr/share/applications/vorn.desktop");
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_EQ(v.out, "");
    }
    if (have_tool("man")) {
        const Shell m = shell(dir, "MANWIDTH=80 man -l root/usr/share/man/man1/vorn.1.gz | grep -c 'vorn disk'");
        EXPECT_EQ(m.status, 0) << m.out;
    }
}

TEST_F(Package, InstalledVornBootsTheFreeFirmwareAnywhere)
{
    const fs::path work = dir / "empty";
    fs::create_directories(work);
    const std::string exe = (root / "usr/bin/vorn").string();
    const vorn_test::VornProcess r = vorn_test::run_program(exe.c_str(), work, {"-k", "print 6*7\r", "--until-text",
                                                                                "\\n42\\n"},
                                                            "", 60, nullptr);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("vorn free firmware"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(work / "lynx48-1.rom")); // nothing copied into the user's directory

    const std::string cpmrun = (root / "usr/bin/cpmrun").string();
    const Shell usage = shell(dir, "'" + cpmrun + "'");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.out.find("usage: cpmrun"), std::string::npos) << usage.out;
}

// The desktop entry's launcher starts the window in a folder of the user's
// own and passes options on; the dummy video driver stands in for a display.
TEST_F(Package, DesktopLauncherRunsInTheUsersDataFolder)
{
    const fs::path home = dir / "home";
    fs::create_directories(home);
    const Shell r = shell(dir, "env -u XDG_DATA_HOME -u VORN_DATA_DIR HOME='" + home.string() + "' PATH='" +
                                   (root / "usr/bin").string() +
                                   ":/usr/bin:/bin' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                                   "timeout 60 sh root/usr/lib/vorn/vorn-desktop --limit-frames 50");
    EXPECT_EQ(r.status, 3) << r.out; // the frames ran out, as asked
    EXPECT_TRUE(fs::is_regular_file(home / ".local/share/vorn/VORNCONF.CFG")) << r.out;
}

TEST_F(Package, LintianFindsNoError)
{
    if (!have_tool("lintian")) GTEST_SKIP() << "lintian is not installed";
    const Shell l = shell(dir, "lintian --tag-display-limit 0 '" + deb.string() + "'");
    std::string errors;
    std::istringstream lines(l.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("E: ")) errors += line + "\n";
    EXPECT_EQ(errors, "") << l.out;
}

} // namespace
