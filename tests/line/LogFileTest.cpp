#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include <sys/resource.h>

#include "line/LogFile.h"
#include "support/Support.h"

namespace velmora {
namespace {

std::string Contents(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LogFile, WritesWholeBlocksAndTheRestAtClose) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.log"));
    {
        std::ofstream old(path.toStdString());
        old << "an older log that must go";
    }
    LogFile log;
    ASSERT_TRUE(log.Open(path.toStdString()));
    EXPECT_TRUE(log.Logging());
    EXPECT_EQ(Contents(path), "") << "opening empties the file";
    std::string sent;
    for (int i = 0; i < 300; ++i) {
        const auto b = static_cast<uint8_t>(i);
        sent.push_back(static_cast<char>(b));
        ASSERT_TRUE(log.Append(b));
        const size_t onDisk = Contents(path).size();
        EXPECT_EQ(onDisk % LogFile::kBlockSize, 0u);
        EXPECT_LE(onDisk, sent.size() - 1);  // the byte just appended waits
    }
    EXPECT_EQ(Contents(path), sent.substr(0, 256));
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.Logging());
    EXPECT_EQ(Contents(path), sent);
}

TEST(LogFile, FailuresAreReported) {
    LogFile log;
    EXPECT_FALSE(log.Open("/nonexistent-dir/x.log"));
    EXPECT_FALSE(log.Logging());
    EXPECT_FALSE(log.Append('a'));

    // A disk that is full: the file opens, no block reaches it.
    QTemporaryDir dir;
    test::FileSizeLimit full(0);
    ASSERT_TRUE(log.Open(dir.filePath(QStringLiteral("full.log")).toStdString()));
    for (size_t i = 0; i < LogFile::kBlockSize; ++i) ASSERT_TRUE(log.Append('a'));
    EXPECT_FALSE(log.Append('b'));
    EXPECT_FALSE(log.Close());
    EXPECT_FALSE(log.IsOpen());
}

// A pump tick holds the log: its full blocks wait and then go out together.
// Whatever mix of single bytes and runs, the file is the bytes in order, in
// whole blocks, the last block waiting for a byte after it, as unheld.
TEST(LogFile, HeldBlocksReachTheFileWholeAndInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.log"));
    LogFile log;
    ASSERT_TRUE(log.Open(path.toStdString()));
    const size_t bound = LogFile::kHeldBlocks * LogFile::kBlockSize;
    // Each tick: the runs appended while held (1 = a single byte).
    const std::vector<std::vector<size_t>> ticks = {
        {1, 1, 1},                         // nothing full yet
        {125, 1},                          // exactly one block: it waits for the next byte
        {1},                               // ... which sends it at the end of the tick
        {127, 128, 1, 300, 5},             // several blocks, runs across block edges
        {},                                // an empty tick writes nothing new
        {bound - 3, 1, 1, 1, 1, 1, 7000},  // past the bound inside one tick
        {3 * bound + 17},                  // one run of several bounds
        {128 - 1},
    };
    std::string sent;
    uint8_t next = 0;
    for (size_t t = 0; t < ticks.size(); ++t) {
        SCOPED_TRACE(t);
        const std::string before = Contents(path);
        log.Hold();
        for (const size_t n : ticks[t]) {
            std::string run;
            for (size_t i = 0; i < n; ++i) run.push_back(static_cast<char>(next = static_cast<uint8_t>(next * 7 + 13)));
            if (n == 1) ASSERT_TRUE(log.Append(static_cast<uint8_t>(run[0])));
            else ASSERT_TRUE(log.Append({reinterpret_cast<const uint8_t*>(run.data()), run.size()}));
            sent += run;
            // Held, the file only grows when the bound is reached, by whole
            // blocks, and never past what was appended.
            const std::string held = Contents(path);
            ASSERT_EQ(held.size() % LogFile::kBlockSize, 0u);
            ASSERT_EQ(held, sent.substr(0, held.size()));
            ASSERT_LE(sent.size() - held.size(), bound);
            if (sent.size() - before.size() <= bound) {
                ASSERT_EQ(held, before);
            }
        }
        ASSERT_TRUE(log.Release());
        const size_t whole = sent.empty() ? 0 : (sent.size() - 1) / LogFile::kBlockSize * LogFile::kBlockSize;
        ASSERT_EQ(Contents(path), sent.substr(0, whole));
    }
    // Unheld again: one block at a time, as before any hold.
    for (int i = 0; i < 300; ++i) {
        sent.push_back('u');
        ASSERT_TRUE(log.Append('u'));
        const size_t whole = (sent.size() - 1) / LogFile::kBlockSize * LogFile::kBlockSize;
        ASSERT_EQ(Contents(path).size(), whole);
    }
    log.Hold();
    log.Append({reinterpret_cast<const uint8_t*>("tail"), 4});
    EXPECT_TRUE(log.Close()) << "closing inside a hold writes everything";
    sent += "tail";
    EXPECT_TRUE(Contents(path) == sent);
    EXPECT_EQ(Contents(path).size(), sent.size());
}

// A file that stops growing (here: past the process's file-size limit, the
// kernel answers EFBIG) fails the write that carries the held blocks; the
// file keeps every byte up to the limit, none twice, and nothing after.
TEST(LogFile, AFailingHeldWriteIsReportedAndKeepsWhatWasWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limited.log"));
    LogFile log;
    ASSERT_TRUE(log.Open(path.toStdString()));  // SIGXFSZ is ignored by the test main, as by the program's
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    constexpr rlim_t kLimit = 1000;  // not a multiple of the block
    rlimit tight = old;
    tight.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::string sent;
    for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
    log.Hold();
    const bool appended = log.Append({reinterpret_cast<const uint8_t*>(sent.data()), sent.size()});
    const bool released = log.Release();
    const bool closed = log.Close();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_TRUE(appended) << "all of it fits in the hold";
    EXPECT_FALSE(released);
    EXPECT_FALSE(closed) << "the retry at close fails as well";
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(Contents(path), sent.substr(0, kLimit));
}

// A write that fails stops the log: the file is closed with what reached it,
// logging is off, and the operator hears why, once. While a tick holds the
// log the word waits for the hold to end, so that it never comes in the
// middle of what the tick shows.
TEST(LogFile, AFailedWriteStopsTheLogAndSaysWhyOnce) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("full.log")).toStdString();
    const std::vector<std::string> said{"Logging stopped: File too large. What was written before stays in " + path +
                                        "."};
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        test::MessageLog messages;
        LogFile log(messages.Fn());
        test::FileSizeLimit full(0);
        ASSERT_TRUE(log.Open(path));
        if (held) log.Hold();
        for (size_t i = 0; i < LogFile::kBlockSize; ++i) ASSERT_TRUE(log.Append('a'));
        const bool appended = log.Append('b');
        const bool released = !held || log.Release();
        EXPECT_FALSE(appended && released) << "the block did not reach the file";
        if (held) log.Hold();
        log.StopAfterFailure();
        EXPECT_FALSE(log.Logging());
        EXPECT_FALSE(log.IsOpen());
        if (held) {
            EXPECT_TRUE(messages.texts.empty()) << "not while the hold lasts";
            EXPECT_TRUE(log.Release());
        }
        EXPECT_EQ(messages.texts, said);
        log.StopAfterFailure();
        EXPECT_FALSE(log.Append('c'));
        EXPECT_EQ(messages.texts, said) << "once";
        EXPECT_EQ(Contents(QString::fromStdString(path)), "");
    }
}

// A log deleted, or its folder removed, while logging: the write after it
// finds the file gone, the log stops and says so, once, and nothing more is
// taken. Held or not, and with the file's name taken again by a new file.
TEST(LogFile, ALogDeletedWhileLoggingStopsAndSaysSo) {
    struct Case {
        const char* name;
        bool held;
        bool folder;    // the folder goes, not only the file
        bool replaced;  // a new file takes the name at once
    };
    for (const Case& c :
         {Case{"file", false, false, false}, Case{"file, held", true, false, false}, Case{"folder", false, true, false},
          Case{"folder, held", true, true, false}, Case{"file replaced", true, false, true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::string path = QDir(folder).filePath(QStringLiteral("session.log")).toStdString();
        test::MessageLog messages;
        LogFile log(messages.Fn());
        ASSERT_TRUE(log.Open(path));
        const std::string before(300, 'a');
        ASSERT_TRUE(log.Append({reinterpret_cast<const uint8_t*>(before.data()), before.size()}));
        ASSERT_EQ(Contents(QString::fromStdString(path)).size(), 256u) << "two blocks on disk";
        if (c.folder) ASSERT_TRUE(QDir(folder).removeRecursively());
        else ASSERT_EQ(std::remove(path.c_str()), 0);
        if (c.replaced) std::ofstream(path) << "another program's";
        if (c.held) log.Hold();
        bool wrote = true;
        for (size_t i = 0; i < 2 * LogFile::kBlockSize && wrote; ++i) wrote = log.Append('b');
        if (c.held) wrote = log.Release() && wrote;
        EXPECT_FALSE(wrote) << "the next block's write finds the file gone";
        EXPECT_TRUE(messages.texts.empty()) << "the caller decides";
        log.StopAfterFailure();
        EXPECT_FALSE(log.Logging());
        EXPECT_FALSE(log.IsOpen());
        const std::vector<std::string> said{"Logging stopped: The log file was deleted. What was written to " + path +
                                            " is lost."};
        EXPECT_EQ(messages.texts, said);
        log.StopAfterFailure();
        EXPECT_FALSE(log.Append('c'));
        EXPECT_EQ(messages.texts, said) << "once";
        if (c.replaced)
            EXPECT_EQ(Contents(QString::fromStdString(path)), "another program's") << "the new file is left alone";
        else EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    }
}

// A write that fails on a log whose file was deleted meanwhile: the file
// and what reached it are gone, so the word is the deletion's, not that
// what was written stays, whatever the write's own reason.
TEST(LogFile, AFailedWriteOnADeletedLogSaysItIsLost) {
    for (const int error : {ENOSPC, EIO, EFBIG}) {
        SCOPED_TRACE(error);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("session.log")).toStdString();
        test::MessageLog messages;
        LogFile log(messages.Fn());
        ASSERT_TRUE(log.Open(path));
        const std::string before(200, 'a');
        ASSERT_TRUE(log.Append({reinterpret_cast<const uint8_t*>(before.data()), before.size()}));
        ASSERT_EQ(Contents(QString::fromStdString(path)).size(), LogFile::kBlockSize) << "a block on disk";
        ASSERT_EQ(std::remove(path.c_str()), 0);
        static int failWith;
        failWith = error;
        log.WriteWith([](int, const void*, size_t) -> ssize_t {
            errno = failWith;
            return -1;
        });
        bool wrote = true;
        for (size_t i = 0; i < LogFile::kBlockSize && wrote; ++i) wrote = log.Append('b');
        EXPECT_FALSE(wrote) << "the next block's write fails";
        log.StopAfterFailure();
        EXPECT_FALSE(log.Logging());
        EXPECT_EQ(messages.texts, std::vector<std::string>{"Logging stopped: The log file was deleted. What was written to " +
                                                           path + " is lost."});
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    }
}

// A log that is still there goes on after many writes, and a new log after
// a deleted one starts afresh and says nothing of the old one.
TEST(LogFile, ALogThatStaysGoesOnAndANewOneAfterADeletedOneStartsAfresh) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("session.log")).toStdString();
    test::MessageLog messages;
    LogFile log(messages.Fn());
    ASSERT_TRUE(log.Open(path));
    std::string sent;
    for (int i = 0; i < 20000; ++i) {
        sent.push_back(static_cast<char>('a' + i % 26));
        ASSERT_TRUE(log.Append(static_cast<uint8_t>(sent.back())));
    }
    ASSERT_EQ(std::remove(path.c_str()), 0);
    for (size_t i = 0; i < LogFile::kBlockSize; ++i) log.Append('x');
    log.StopAfterFailure();
    ASSERT_EQ(messages.texts.size(), 1u);
    ASSERT_TRUE(log.Open(path));
    for (const char ch : sent) ASSERT_TRUE(log.Append(static_cast<uint8_t>(ch)));
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(Contents(QString::fromStdString(path)), sent);
    EXPECT_EQ(messages.texts.size(), 1u);
}

}  // namespace
}  // namespace velmora
