// The host file helpers: bounded reads that never hang on a FIFO, and writes
// that replace a file in one step or not at all.
#include "report/file.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("vorn_file_test_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    static void put(const std::string& p, const std::string& s)
    {
        std::ofstream(p, std::ios::binary) << s;
    }
    static std::string get(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // What `write` says with files limited to 4 KiB, as on a full disk.
    template <typename Write>
    static std::string under_size_limit(Write write)
    {
        struct rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        const auto prev = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const std::string why = write();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, prev);
        return why;
    }
    // Files in the folder other than `keep`: a temporary file left behind.
    std::vector<std::string> others(const std::string& keep) const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != keep) v.push_back(e.path().filename().string());
        return v;
    }

    fs::path dir_;
};

TEST_F(FileHelpers, ReadsRegularFilesWithinTheirLimit)
{
    const std::string p = path("in.bin");
    struct Case {
        std::size_t size;
        std::size_t limit;
        Overlong overlong;
        ReadError error;
        std::size_t got;
        bool cut;
    };
    const Case cases[] = {
        {0, 16, Overlong::Refuse, ReadError::None, 0, false},
        {16, 16, Overlong::Refuse, ReadError::None, 16, false},
        {17, 16, Overlong::Refuse, ReadError::TooLarge, 0, false},
        {17, 16, Overlong::Cut, ReadError::None, 16, true},
        {100000, 8192, Overlong::Cut, ReadError::None, 8192, true},
        {100000, 200000, Overlong::Refuse, ReadError::None, 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string s(c.size, '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7);
        put(p, s);
        const FileBytes r = read_file(p, c.limit, c.overlong);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.cut, c.cut);
        ASSERT_EQ(r.bytes.size(), c.got);
        EXPECT_EQ(r.text(), s.substr(0, c.got));
        if (c.error == ReadError::TooLarge) {
            EXPECT_NE(r.why.find("Larger than 16 bytes"), std::string::npos);
        }
    }
}

TEST_F(FileHelpers, ReadFailuresSayWhy)
{
    fs::create_directory(dir_ / "sub");
    const FileBytes missing = read_file(path("missing"), 10);
    EXPECT_EQ(missing.error, ReadError::Open);
    EXPECT_EQ(missing.why, "No such file or directory");
    EXPECT_EQ(read_failure("Couldn't Open LSF file x", missing), "Couldn't Open LSF file x\nNo such file or directory");
    const FileBytes sub = read_file(path("sub"), 10);
    EXPECT_EQ(sub.error, ReadError::Directory);
    EXPECT_EQ(sub.why, "Is a directory");
    // An endless device stops at the limit.
    const FileBytes zero = read_file("/dev/zero", 1 * MIB);
    EXPECT_EQ(zero.error, ReadError::TooLarge);
    EXPECT_NE(zero.why.find("1 MiB"), std::string::npos);
}

TEST_F(FileHelpers, AFifoWithoutAWriterIsReportedAtOnce)
{
    const std::string p = path("fifo");
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return read_file(p, 100); });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "read_file blocked";
    EXPECT_EQ(reading.get().error, ReadError::NoWriter);
}

TEST_F(FileHelpers, APipeWithAWriterIsReadWhole)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer is there before the read starts but writes only later, in
    // pieces: the read waits for the end.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string a(40000, 'a');
        for (int k = 0; k < 3; ++k) EXPECT_EQ(write(fds[1], a.data(), a.size()), static_cast<ssize_t>(a.size()));
        close(fds[1]);
    });
    const FileBytes r = read_file("/dev/fd/" + std::to_string(fds[0]), 1 * MIB);
    writer.join();
    close(fds[0]);
    EXPECT_TRUE(r.ok()) << r.why;
    EXPECT_EQ(r.bytes.size(), 120000u);
}

TEST_F(FileHelpers, WritesReplaceTheFileAndKeepItsMode)
{
    const std::string p = path("out.bin");
    const mode_t mask = umask(022);
    EXPECT_EQ(write_file_atomic(p, std::string_view("first")), "");
    struct stat st{};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    chmod(p.c_str(), 0600);
    EXPECT_EQ(write_file_atomic(p, std::string_view("second")), "");
    EXPECT_EQ(get(p), "second");
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(others("out.bin").empty());
    umask(mask);

    // A file that already holds the bytes is not touched.
    const ino_t inode = st.st_ino;
    EXPECT_EQ(write_file_atomic(p, std::string_view("second"), Rewrite::IfChanged), "");
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(write_file_atomic(p, std::string_view("third"), Rewrite::IfChanged), "");
    EXPECT_EQ(get(p), "third");

    // Through a symbolic link, the link stays and its target changes.
    fs::create_symlink("out.bin", dir_ / "link");
    EXPECT_EQ(write_file_atomic(path("link"), std::string_view("fourth")), "");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(get(p), "fourth");
}

TEST_F(FileHelpers, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string p = path("keep.bin");
    put(p, "old contents");
    fs::create_directory(dir_ / "sub");
    EXPECT_EQ(write_file_atomic(path("sub"), std::string_view("x")), "Is a directory");
    EXPECT_EQ(write_file_atomic(path("nofolder/x"), std::string_view("x")), "No such file or directory");
    chmod(p.c_str(), 0444);
    EXPECT_EQ(write_file_atomic(p, std::string_view("new")), "Permission denied");
    EXPECT_NE(check_writable(p), "");
    chmod(p.c_str(), 0644);
    EXPECT_EQ(check_writable(p), "");
    EXPECT_EQ(check_writable(path("sub")), "Is a directory");
    EXPECT_NE(check_writable(path("nofolder/x")), "");

    // A full disk, as a file size limit: the write fails half way.
    const std::string why = under_size_limit([&] { return write_file_atomic(p, std::string(10000, 'n')); });
    EXPECT_EQ(why, "File too large");
    EXPECT_EQ(get(p), "old contents");
    EXPECT_EQ(others("keep.bin"), std::vector<std::string>{"sub"});
}

// Files written together: when the second cannot be written, neither
// replaces its old file.
TEST_F(FileHelpers, FilesWrittenTogetherAreAllOrNone)
{
    const std::string report = path("p");
    const std::string table = path("p.csv");
    put(report, "old report");
    put(table, "old table");
    const std::string big(10000, 't');
    const FileText both[] = {{report, "new report"}, {table, big}};
    const std::string why = under_size_limit([&] { return write_files_atomic(both); });
    EXPECT_EQ(why, table + ": File too large");
    EXPECT_EQ(get(report), "old report");
    EXPECT_EQ(get(table), "old table");
    EXPECT_EQ(others("p"), std::vector<std::string>{"p.csv"});

    const FileText fit[] = {{report, "new report"}, {table, "new table"}};
    EXPECT_EQ(write_files_atomic(fit), "");
    EXPECT_EQ(get(report), "new report");
    EXPECT_EQ(get(table), "new table");
}

TEST_F(FileHelpers, SpecialFilesAreWrittenThrough)
{
    EXPECT_EQ(write_file_atomic("/dev/null", std::string_view("gone")), "");
    const std::string p = path("fifo");
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    // Nobody reads it: refused at once, not waited for.
    auto writing = std::async(std::launch::async, [&] { return write_file_atomic(p, std::string_view("x")); });
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "write blocked";
    EXPECT_EQ(writing.get(), "Broken pipe");
    EXPECT_TRUE(fs::is_fifo(p));
}

// Links stay links: the write lands on the final target of a chain, creates
// the target of a dangling link, and a loop is refused; the check before a
// run says the same as the write.
TEST_F(FileHelpers, WritesGoThroughLinksAndRefuseLoops)
{
    fs::create_directory(dir_ / "sub");
    put(path("sub/real"), "old");
    fs::create_symlink("sub/real", dir_ / "first");
    fs::create_symlink("first", dir_ / "chain");
    fs::create_symlink("../sub/made", dir_ / "sub" / "dangling");
    fs::create_symlink("loop2", dir_ / "loop1");
    fs::create_symlink("loop1", dir_ / "loop2");
    struct Case {
        const char* write;
        const char* lands; // empty: refused
    };
    const Case cases[] = {
        {"chain", "sub/real"},
        {"sub/dangling", "sub/made"},
        {"loop1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        const std::string why = write_file_atomic(path(c.write), std::string_view("new"));
        EXPECT_EQ(check_writable(path(c.write)), why);
        if (*c.lands == '\0') {
            EXPECT_EQ(why, "Too many levels of symbolic links");
            continue;
        }
        EXPECT_EQ(why, "");
        EXPECT_TRUE(fs::is_symlink(path(c.write)));
        EXPECT_EQ(get(path(c.lands)), "new");
    }
}

// A read-only file that holds the bytes already needs no write; one that
// would change is refused and kept.
TEST_F(FileHelpers, AnUnchangedReadOnlyFileNeedsNoWrite)
{
    const std::string p = path("rom");
    put(p, "image");
    chmod(p.c_str(), 0444);
    EXPECT_EQ(write_file_atomic(p, std::string_view("image"), Rewrite::IfChanged), "");
    EXPECT_EQ(write_file_atomic(p, std::string_view("other"), Rewrite::IfChanged), "Permission denied");
    EXPECT_EQ(get(p), "image");
}

TEST(FileType, ClosesAndReportsTheClose)
{
    File none("/nonexistent/dir/file", "rb");
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.close());
    File f("/dev/null", "wb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fputs("x", f.get()), 1);
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f);
}

} // namespace
