/*
 * Checks that LogFile gathers bytes in memory and writes them to disk in whole blocks, with Close
 * writing the remainder. The file is read back after each Append to see what has really arrived,
 * and a second test makes opening and writing fail.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "serial/LogFile.h"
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
    EXPECT_TRUE(log.Logging);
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
    // Of the 300 bytes, 256 are on disk in whole blocks; the last 44 wait for Close.
    EXPECT_EQ(Contents(path), sent.substr(0, 256));
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.Logging);
    EXPECT_EQ(Contents(path), sent);
}

TEST(LogFile, FailuresAreReported) {
    LogFile log;
    EXPECT_FALSE(log.Open("/nonexistent-dir/x.log"));
    EXPECT_FALSE(log.Logging);
    EXPECT_FALSE(log.Append('a'));

    // A disk that is full: the file opens, no block reaches it.
    QTemporaryDir dir;
    test::FileSizeLimit full(0);
    ASSERT_TRUE(log.Open(dir.filePath(QStringLiteral("full.log")).toStdString()));
    // Filling the first block touches no disk, so these appends succeed even at a limit of 0. The
    // next byte needs room, which forces the write and brings out the failure.
    for (size_t i = 0; i < LogFile::kBlockSize; ++i) ASSERT_TRUE(log.Append('a'));
    EXPECT_FALSE(log.Append('b'));
    EXPECT_FALSE(log.Close());
    EXPECT_FALSE(log.IsOpen());
}

}  // namespace
}  // namespace velmora
