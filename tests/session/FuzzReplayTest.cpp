#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "FuzzTerminal.h"

namespace velmora {
namespace {

int ReceiveInput(const uint8_t* data, size_t size) {
    fuzz::Feed(data, size);
    return 0;
}

// Every seed of each fuzzer and every input that ever made one fail,
// replayed on each test run (and so under the sanitizers too). A target
// aborts on anything it finds.
TEST(FuzzReplay, SeedsAndPastFindingsRunClean) {
    struct Target {
        const char* name;
        int (*input)(const uint8_t*, size_t);
    };
    for (const Target target : {Target{"receive", ReceiveInput}, Target{"connect", fuzz::ConnectInput},
                                Target{"logged", fuzz::LoggedInput}, Target{"pump", fuzz::PumpInput}}) {
        int files = 0;
        for (const char* folder : {"/fuzz/corpus/", "/fuzz/regressions/"}) {
            const QDir dir(QStringLiteral(VELMORA_SOURCE_DIR) + folder + target.name);
            for (const QString& name : dir.entryList(QDir::Files)) {
                QFile f(dir.filePath(name));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
                const QByteArray bytes = f.readAll();
                SCOPED_TRACE(std::string(target.name) + "/" + name.toStdString());
                target.input(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
                ++files;
            }
        }
        EXPECT_GE(files, 5) << target.name;
    }
}

}  // namespace
}  // namespace velmora
