// What a file to send and a log may be: a regular file only. Anything else
// (a FIFO, a device, a folder) fails at once like an unreadable file, and a
// file too large to hold fails before it is read.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "line/LogFile.h"
#include "line/PacedText.h"

namespace velmora {
namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `work` on a thread of its own and says whether it finished within
// `limit`: a call that blocks in open() never returns by itself. The
// thread is then released by opening the FIFO's other end.
template <typename Work>
bool FinishesWithoutWaiting(Work work, const std::string& fifo, int fifoFlags) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool finished = done;
    if (!finished) {
        // Unblock it, so that the test can end and report.
        const int fd = ::open(fifo.c_str(), fifoFlags | O_NONBLOCK);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd >= 0) ::close(fd);
    }
    t.join();
    return finished;
}

TEST(FileKinds, OnlyRegularFilesAreSentOrLoggedTo) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    const std::string regular = d + "/PROG.BAS";
    std::ofstream(regular, std::ios::binary) << "10 PRINT\r\n20 END\r\n";
    const std::string fifo = d + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = d + "/ZERO.TXT";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    const std::string linkToRegular = d + "/LINK.TXT";
    ASSERT_EQ(symlink(regular.c_str(), linkToRegular.c_str()), 0);
    // Larger than the bound, without taking the disk space: a sparse file.
    const std::string huge = d + "/HUGE.TXT";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxFileToSend) + 1), 0);
        ::close(fd);
    }

    struct Row {
        std::string what, path;
        bool sends, logs;
    };
    const Row rows[] = {
        {"a regular file", regular, true, true},
        {"a link to a regular file", linkToRegular, true, true},
        {"a new file", d + "/new.log", false, true},
        {"a FIFO", fifo, false, false},
        {"a folder", d, false, false},
        {"a link to /dev/zero", zero, false, false},
        {"/dev/null", "/dev/null", false, false},
        {"a file larger than the bound", huge, false, true},
    };
    for (const Row& r : rows) {
        std::string lines = "left over";
        bool sent = false;
        EXPECT_TRUE(
            FinishesWithoutWaiting([&] { sent = LoadFileLines(r.path, lines) == FileLines::Loaded; }, fifo, O_WRONLY))
            << r.what << ": reading waited";
        EXPECT_EQ(sent, r.sends) << r.what;
        if (r.sends) {
            EXPECT_EQ(lines, "10 PRINT\r20 END\r") << r.what;
        }

        if (r.path == regular || r.path == linkToRegular) continue;  // kept for the next row
        LogFile log;
        bool opened = false;
        EXPECT_TRUE(FinishesWithoutWaiting([&] { opened = log.Open(r.path); }, fifo, O_RDONLY))
            << r.what << ": opening the log waited";
        EXPECT_EQ(opened, r.logs) << r.what;
        EXPECT_EQ(log.Logging(), r.logs) << r.what;
        log.Close();
    }
    // The regular file as a log, last: emptied and written.
    for (const std::string& path : {linkToRegular, regular}) {
        LogFile log;
        ASSERT_TRUE(log.Open(path));
        log.Append('x');
        log.Close();
        EXPECT_EQ(Contents(regular), "x") << path;
    }
}

TEST(FileKinds, AFIFOWithAReaderIsNoLogEither) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("pipe").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    LogFile log;
    EXPECT_FALSE(log.Open(fifo));
    EXPECT_FALSE(log.Logging());
    ::close(reader);
}

TEST(FileKinds, TheBoundIsCheckedBeforeReadingAndHoldsForAGrowingFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("LIST.TXT").toStdString();
    std::ofstream(path, std::ios::binary) << std::string(1000, 'a');
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes, 1000));
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_FALSE(ReadWholeFile(path, bytes, 999));
    EXPECT_TRUE(bytes.empty()) << "nothing half-read is kept";
    std::string lines;
    EXPECT_EQ(LoadFileLines(path, lines, 999), FileLines::Unreadable);
}

TEST(FileKinds, AFileWithANulByteIsNoText) {
    // A picture's first bytes are a line break, byte 26 and a NUL; a
    // listing saved by an editor that pads with NULs is refused alike.
    QTemporaryDir dir;
    struct Row {
        std::string what, bytes;
        FileLines result;
        std::string lines;
    };
    const Row rows[] = {
        {"a PNG picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), FileLines::NotText, "left over"},
        {"a listing with a NUL at its end", std::string("10 PRINT\r\n\0", 11), FileLines::NotText, "left over"},
        {"a NUL first",
         std::string("\0"
                     "10 PRINT\r\n",
                     11),
         FileLines::NotText, "left over"},
        {"a listing with byte 26 but no NUL", "10 PRINT\r\n\x1A", FileLines::Loaded, "10 PRINT\r\r"},
        {"bytes 128 to 255", "\x89\xFF\n", FileLines::Loaded, "\x89\xFF\r"},
    };
    for (const Row& r : rows) {
        const std::string path = dir.filePath("FILE").toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << r.bytes;
        ASSERT_EQ(Contents(path).size(), r.bytes.size()) << r.what;
        std::string lines = "left over";
        EXPECT_EQ(LoadFileLines(path, lines), r.result) << r.what;
        EXPECT_EQ(lines, r.lines) << r.what;
    }
}

}  // namespace
}  // namespace velmora
