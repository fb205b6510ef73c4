#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "FuzzTerminal.h"

namespace velmora {
namespace {

// Every seed of the receive fuzzer and every input that ever made it fail,
// replayed on each test run (and so under the sanitizers too).
TEST(FuzzReplay, SeedsAndPastFindingsRunClean) {
    int files = 0;
    for (const char* folder : {"/fuzz/corpus/receive", "/fuzz/regressions"}) {
        const QDir dir(QStringLiteral(VELMORA_SOURCE_DIR) + folder);
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            const QByteArray bytes = f.readAll();
            fuzz::Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
            ++files;
        }
    }
    EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace velmora
