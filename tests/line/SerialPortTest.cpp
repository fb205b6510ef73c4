#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <sys/file.h>
#include <termios.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "line/SerialPort.h"
#include "support/Pty.h"
#include "support/Support.h"

namespace velmora {
namespace {

using test::FileText;
using test::PidText;
using test::ReadAllFrom;

// One received byte, the way the pump takes them: false when none came.
// Bytes on their way are waited for a moment, since with the reader thread
// the port itself never waits.
bool ReadByte(SerialPort& port, uint8_t& byte, int waitMs = 100) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    do {
        bool fresh = false;
        const std::span<const uint8_t> got = port.Received(fresh);
        if (!got.empty()) {
            byte = got[0];
            port.Consume(1);
            return true;
        }
        if (!port.Readable() || port.Reading()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Up to `max` received bytes moved to `out`, the way the port takes them.
size_t Take(ReadAhead& reader, uint8_t* out, size_t max, int waitMs, int& error) {
    const std::span<const uint8_t> got = reader.Peek(waitMs, error);
    const size_t n = std::min(max, got.size());
    std::copy_n(got.begin(), n, out);
    reader.Consume(n);
    return n;
}

std::string Settings(const std::string& baud) { return "baud=" + baud + " parity=n data=8 stop=1"; }

class SerialPortTest : public ::testing::Test {
protected:
    SerialPortTest() : port(messages.Fn()) {}
    test::MessageLog messages;
    test::Pty pty;
    SerialPort port;
};

TEST_F(SerialPortTest, DevicePaths) {
    EXPECT_EQ(SerialPort::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialPort::DevicePath("/dev/serial/by-id/usb-x"), "/dev/serial/by-id/usb-x");
    EXPECT_EQ(SerialPort::DevicePath(""), "/dev/");
    EXPECT_EQ(SerialPort::DevicePath(std::string(100, 'a')), "/dev/" + std::string(80, 'a'));
    const std::string longPath = "/dev/serial/by-id/" + std::string(100, 'b');
    EXPECT_EQ(SerialPort::DevicePath(longPath), longPath);
}

TEST_F(SerialPortTest, OpensAtStandardAndOtherRatesInRawEightNoneOne) {
    for (uint32_t rate : {9600u, 115200u, 250000u, 31250u}) {
        port.OpenPort(pty.Path(), Settings(std::to_string(rate)));
        ASSERT_TRUE(port.Connected()) << rate << ": " << (messages.texts.empty() ? "" : messages.texts.back());
        EXPECT_EQ(pty.SlaveRate(), rate);
        termios t{};
        ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
        EXPECT_FALSE(t.c_oflag & OPOST);
        port.Close();
        EXPECT_FALSE(port.Connected());
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(SerialPortTest, EachFailureNamesItsStepAndLeavesThePortClosed) {
    QTemporaryDir dir;
    const QString file = dir.filePath("not-a-port");
    const QString locked = dir.filePath("locked");
    for (const QString& name : {file, locked}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(chmod(locked.toLocal8Bit().constData(), 0), 0);
    // Another serial program holds this one with the customary lock.
    test::Pty held;
    ASSERT_EQ(flock(held.Slave(), LOCK_EX | LOCK_NB), 0);
    const auto open = [](int code, const std::string& advice) {
        return "Serial I/O error: CreateFile failed\r(" + std::to_string(code) + ")  " + SystemErrorText(code) + "\r" +
               advice;
    };
    const std::string missing = "No such port: check the name, and that the device is plugged in.";
    const std::string notSerial = "This is not a serial line.";
    // The step's line as it always was, then the form of an answer.
    const std::string badRate =
        "Serial I/O error: BuildCommDCB failed\r"
        "The part after the colon is not a rate: type <port>:<rate>, for example /dev/ttyUSB0:115200.";
    struct Row {
        std::string name, baud, message;
        bool needsNonRoot = false;  // root may open any file
    };
    const Row rows[] = {
        {"", "9600", open(EISDIR, notSerial)},
        {"velmora-no-such-port", "9600", open(ENOENT, missing)},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:9:1.0-port0", "9600", open(ENOENT, missing)},
        {file.toStdString(), "9600", open(ENOTTY, notSerial)},
        {dir.path().toStdString(), "9600", open(EISDIR, notSerial)},
        {"/dev/null", "9600", open(ENOTTY, notSerial)},
        {held.Path(), "9600", open(EBUSY, "The port is busy: another program holds it.")},
        {locked.toStdString(), "9600",
         open(EACCES, "No permission to use the port: join the dialout group, then log in again."), true},
        {pty.Path(), "abc", badRate},
        {pty.Path(), "fast", badRate},
        {pty.Path(), "", badRate},
        {pty.Path(), "9600:1", badRate},
        {pty.Path(), "96000000000", badRate},
    };
    for (const Row& r : rows) {
        if (r.needsNonRoot && geteuid() == 0) continue;
        messages.texts.clear();
        port.OpenPort(r.name, Settings(r.baud));
        EXPECT_FALSE(port.Connected()) << r.name;
        EXPECT_EQ(messages.texts, std::vector<std::string>{r.message}) << r.name << ":" << r.baud;
    }
    flock(held.Slave(), LOCK_UN);
    // The failed attempts left nothing held: the port opens now.
    messages.texts.clear();
    port.OpenPort(pty.Path(), Settings("9600"));
    EXPECT_TRUE(port.Connected());
    EXPECT_TRUE(messages.texts.empty());
}

// Whether anything opened `path` while `attempt` ran. The kernel queues the
// event inside the open call itself, so it waits to be read once that call
// has returned.
bool OpenedDuring(const std::string& path, const std::function<void()>& attempt) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
        ADD_FAILURE() << path << ": cannot watch it: " << std::strerror(errno);
        if (watch >= 0) close(watch);
        return true;
    }
    attempt();
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(watch, events, sizeof events);
    close(watch);
    return n > 0;
}

// Opening a device can set it going (a watchdog counts from its open), so
// what is no serial line is refused without being opened; a pty is a line,
// straight or through a link. A registry that is not there leaves only the
// open and the question to the device.
TEST_F(SerialPortTest, WhatIsNoSerialLineIsRefusedWithoutBeingOpened) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string file = folder + "/plain-file";
    const std::string fifo = folder + "/fifo";
    const std::string toPty = folder + "/board";
    const std::string toNull = folder + "/nothing";
    std::ofstream(file) << "not a port";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(pty.Path().c_str(), toPty.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", toNull.c_str()), 0);
    // A registry with no devices in it, and none at all.
    const std::string emptyRegistry = folder + "/sys-empty";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(emptyRegistry + "/dev/char")));
    const std::string noRegistry = folder + "/sys-missing";
    port.SetLockFolder(folder);

    const std::string notSerial = "This is not a serial line.";
    const auto refusal = [&](int code) {
        return "Serial I/O error: CreateFile failed\r(" + std::to_string(code) + ")  " + SystemErrorText(code) + "\r" +
               notSerial;
    };
    struct Row {
        std::string what, path;
        int refused;  // 0: it is a line and connects
        std::string registry = "/sys";
        bool opened = false;        // whether asking it takes an open
        bool othersOpenIt = false;  // other programs on the machine open it too
    };
    const Row rows[] = {
        {"/dev/null", "/dev/null", ENOTTY, "/sys", false, true},
        {"/dev/zero", "/dev/zero", ENOTTY, "/sys", false, true},
        {"a link to /dev/null", toNull, ENOTTY, "/sys", false, true},
        {"a regular file", file, ENOTTY},
        {"a folder", folder, EISDIR},
        {"a FIFO", fifo, ENOTTY},
        {"a pty", pty.Path(), 0},
        {"a link to a pty", toPty, 0},
        {"/dev/null, a registry without it", "/dev/null", ENOTTY, emptyRegistry, false, true},
        {"a pty, a registry without it", pty.Path(), 0, emptyRegistry},
        {"/dev/null, no registry", "/dev/null", ENOTTY, noRegistry, true, true},
        {"a pty, no registry", pty.Path(), 0, noRegistry},
    };
    for (const Row& r : rows) {
        port.SetSystemFolder(r.registry);
        bool opened = true;
        // Another program may open /dev/null just then, and is seen as if
        // it were us: one attempt that saw no open at all shows we made none.
        for (int attempt = 0; attempt < (r.othersOpenIt && !r.opened ? 5 : 1) && opened; ++attempt) {
            messages.texts.clear();
            opened = OpenedDuring(r.path, [&] { port.OpenPort(r.path, Settings("9600")); });
            if (port.Connected()) break;
        }
        if (r.refused == 0) {
            EXPECT_TRUE(port.Connected()) << r.what << ": " << (messages.texts.empty() ? "" : messages.texts.back());
            EXPECT_TRUE(messages.texts.empty()) << r.what;
            port.Close();
            continue;
        }
        EXPECT_FALSE(port.Connected()) << r.what;
        EXPECT_EQ(messages.texts, std::vector<std::string>{refusal(r.refused)}) << r.what;
        // A folder never opens for writing, so only the message tells there.
        if (r.path != folder) {
            EXPECT_EQ(opened, r.opened) << r.what;
        }
        EXPECT_FALSE(port.HoldsLockFile()) << r.what;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{"LCK..*"}, QDir::Files).size(), 0) << "no lock was left";
}

TEST_F(SerialPortTest, AHeldPortIsRefusedToOthers) {
    port.OpenPort(pty.Path(), Settings("9600"));
    ASSERT_TRUE(port.Connected());
    test::MessageLog second;
    SerialPort other(second.Fn());
    other.OpenPort(pty.Path(), Settings("9600"));
    EXPECT_FALSE(other.Connected());
    ASSERT_EQ(second.texts.size(), 1u);
    EXPECT_EQ(second.texts[0], "Serial I/O error: CreateFile failed\r(" + std::to_string(EBUSY) + ")  " +
                                   SystemErrorText(EBUSY) + "\rThe port is busy: another program holds it.");
    // Another serial tool that takes the customary lock is turned away too,
    // root or not.
    EXPECT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    port.Close();
    EXPECT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
    flock(pty.Slave(), LOCK_UN);
}

TEST_F(SerialPortTest, ALongPathIsUsedWhole) {
    QTemporaryDir dir;
    const std::string link = dir.path().toStdString() + "/" + std::string(120, 'p');
    ASSERT_EQ(symlink(pty.Path().c_str(), link.c_str()), 0);
    port.OpenPort(link, Settings("9600"));
    EXPECT_TRUE(port.Connected()) << (messages.texts.empty() ? "" : messages.texts.back());
}

TEST_F(SerialPortTest, ThePortIsGivenBackWhole) {
    // Exclusive use ends with the port: after a close, and after a failed
    // attempt, anyone may open the device again.
    int exclusive = -1;
    port.OpenPort(pty.Path(), Settings("9600"));
    ASSERT_TRUE(port.Connected());
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    port.Close();
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    port.OpenPort(pty.Path(), Settings("fast"));
    EXPECT_FALSE(port.Connected());
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
    flock(pty.Slave(), LOCK_UN);
}

TEST_F(SerialPortTest, AnEmptyLineIsNotAHangUp) {
    port.OpenPort(pty.Path(), Settings("9600"));
    ASSERT_TRUE(port.Connected());
    uint8_t b = 0;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ReadByte(port, b));
    EXPECT_TRUE(port.Connected());
    EXPECT_TRUE(messages.texts.empty());
}

// A device that sends far more than the read-ahead holds while nobody takes
// it: the reader stops, the driver holds the device back, and every byte
// comes out in order once the pump reads again.
TEST_F(SerialPortTest, AFloodNobodyReadsWaitsWithoutLoss) {
    port.OpenPort(pty.Path(), Settings("115200"));
    ASSERT_TRUE(port.Connected());
    std::string sent(ReadAhead::kCapacity * 2 + 12345, '\0');
    uint32_t x = 12345;
    for (char& c : sent) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    std::thread device([&] { pty.Send(sent); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string got;
    got.reserve(sent.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    uint8_t b = 0;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end)
        if (ReadByte(port, b)) got.push_back(static_cast<char>(b));
    device.join();
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes out of order or changed";
    EXPECT_FALSE(ReadByte(port, b));
    EXPECT_TRUE(messages.texts.empty());
}

// The thread reads while the bytes before are taken in pieces of every size:
// sometimes all of them, so that the store runs empty under a read, and
// sometimes too slowly, so that it fills up and waits for room. Every byte
// comes out once, in order, whichever thread read it.
TEST(ReadAheadTest, BytesTakenInPiecesWhileTheThreadReadsKeepTheirOrder) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const size_t total = ReadAhead::kCapacity * 3 + 777;
    auto pattern = [](size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); };
    std::thread device([&] {
        std::vector<uint8_t> chunk(3001);
        for (size_t sent = 0; sent < total;) {
            const size_t n = std::min(chunk.size() - sent % 17, total - sent);
            for (size_t k = 0; k < n; ++k) chunk[k] = pattern(sent + k);
            size_t done = 0;
            while (done < n) {
                const ssize_t w = write(fds[1], chunk.data() + done, n - done);
                if (w > 0) done += static_cast<size_t>(w);
                else std::this_thread::yield();
            }
            sent += n;
        }
    });
    ReadAhead reader;
    reader.Start(fds[0]);
    size_t got = 0, wrong = 0;
    uint32_t seed = 99;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (got < total && std::chrono::steady_clock::now() < end) {
        seed = seed * 1103515245u + 12345u;
        int error = 0;
        const std::span<const uint8_t> waiting = reader.Peek((seed >> 8) % 3 == 0 ? 1 : 0, error);
        ASSERT_EQ(error, 0);
        // All of it, a byte, up to a pump's piece, or a large part.
        const size_t sizes[] = {waiting.size(), 1, (seed >> 12) % 513, (seed >> 4) % 70000};
        const size_t n = std::min(waiting.size(), sizes[(seed >> 20) % 4]);
        for (size_t k = 0; k < n; ++k) wrong += waiting[k] != pattern(got + k);
        got += n;
        reader.Consume(n);
        // Now and then the taker falls behind and the store fills up.
        if ((seed >> 24) % 41 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    device.join();
    EXPECT_EQ(got, total);
    EXPECT_EQ(wrong, 0u) << "bytes changed or out of order";
    int error = 0;
    EXPECT_TRUE(reader.Peek(0, error).empty()) << "bytes beyond what was sent";
    reader.Stop();
    close(fds[0]);
    close(fds[1]);
}

// Kept to a short lead, the thread stops reading once that much waits: the
// device is held back (its writes block), a resting taker still hears of
// the bytes, and once the lead is lifted and the bytes taken, every byte
// comes out once, in order.
TEST(ReadAheadTest, AShortLeadHoldsTheDeviceBackWithoutLoss) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const size_t total = size_t{2} << 20;
    auto pattern = [](size_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 11); };
    std::atomic<size_t> written{0};
    std::thread device([&] {
        std::vector<uint8_t> chunk(4096);
        while (written < total) {
            const size_t at = written;
            for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = pattern(at + k);
            const ssize_t w = write(fds[1], chunk.data(), std::min(chunk.size(), total - at));
            if (w > 0) written += static_cast<size_t>(w);
        }
    });
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    std::mutex m;
    std::condition_variable cv;
    bool called = false;
    ReadAhead reader;
    reader.KeepAhead(1);  // less than the least: the least it is
    EXPECT_EQ(reader.Ahead(), ReadAhead::kLeastAhead);
    reader.OnArrival([&] {
        std::lock_guard lock(m);
        called = true;
        cv.notify_all();
    });
    reader.Start(fds[0]);
    EXPECT_TRUE(reader.Arm());
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return called; })) << "the taker never heard";
    }
    // Given time, the thread still holds no more than its lead, and the
    // device is held back well short of its stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int error = 0;
    EXPECT_LE(reader.Peek(0, error).size(), ReadAhead::kLeastAhead);
    EXPECT_LT(written.load(), total / 2) << "the thread read on past its lead";
    reader.KeepAhead(ReadAhead::kCapacity);
    size_t got = 0, wrong = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got < total && std::chrono::steady_clock::now() < end) {
        const std::span<const uint8_t> waiting = reader.Peek(10, error);
        ASSERT_EQ(error, 0);
        for (size_t k = 0; k < waiting.size(); ++k) wrong += waiting[k] != pattern(got + k);
        got += waiting.size();
        reader.Consume(waiting.size());
    }
    device.join();
    EXPECT_EQ(got, total);
    EXPECT_EQ(wrong, 0u) << "bytes changed or out of order";
    reader.Stop();
    close(fds[0]);
    close(fds[1]);
}

// The end of the line is told only after the bytes that came before it.
TEST(ReadAheadTest, AFailureComesAfterTheBytesBeforeIt) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    ReadAhead reader;
    reader.Start(fds[0]);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    close(fds[1]);  // the far end goes: the read after "abc" finds nothing more, ever
    std::string got;
    int error = 0;
    uint8_t buf[2];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (error == 0 && std::chrono::steady_clock::now() < end) {
        const size_t n = Take(reader, buf, sizeof buf, 10, error);
        got.append(reinterpret_cast<char*>(buf), n);
        if (n > 0) {
            EXPECT_EQ(error, 0);
        }
    }
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(error, EIO);
    reader.Stop();
    close(fds[0]);
}

// The hook that lets a resting pump sleep: armed, it is called once for the
// next bytes, the line failing, or a new line; never while not armed, and
// arming is refused while bytes still wait.
TEST(ReadAheadTest, AnArmedReaderCallsOnceForBytesAFailureOrANewLine) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    ReadAhead reader;
    reader.OnArrival([&] {
        std::lock_guard lock(m);
        ++calls;
        cv.notify_all();
    });
    const auto callsReach = [&](int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= n; });
    };
    ASSERT_TRUE(reader.Arm());
    reader.Start(fds[0]);
    ASSERT_TRUE(callsReach(1)) << "a new line";

    uint8_t buf[4];
    int error = 0;
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    ASSERT_EQ(Take(reader, buf, sizeof buf, 1000, error), 1u);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(calls, 1) << "a call while not armed";
    }

    ASSERT_TRUE(reader.Arm());
    ASSERT_EQ(write(fds[1], "bc", 2), 2);
    ASSERT_TRUE(callsReach(2)) << "bytes";
    EXPECT_FALSE(reader.Arm()) << "armed although bytes wait";
    ASSERT_EQ(Take(reader, buf, sizeof buf, 1000, error), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "bc");

    ASSERT_TRUE(reader.Arm());
    close(fds[1]);
    ASSERT_TRUE(callsReach(3)) << "the far end going";
    EXPECT_EQ(Take(reader, buf, sizeof buf, 0, error), 0u);
    EXPECT_EQ(error, EIO);
    EXPECT_FALSE(reader.Arm()) << "armed over a failure";
    reader.Stop();
    close(fds[0]);
    std::lock_guard lock(m);
    EXPECT_EQ(calls, 3);
}

TEST_F(SerialPortTest, ReadsWritesAndReportsTheFarEndGoing) {
    port.OpenPort(pty.Path(), Settings("115200"));
    ASSERT_TRUE(port.Connected());
    uint8_t b = 0;
    EXPECT_FALSE(ReadByte(port, b)) << "nothing waiting";
    pty.Send("hi");
    ASSERT_TRUE(ReadByte(port, b));
    EXPECT_EQ(b, 'h');
    ASSERT_TRUE(ReadByte(port, b));
    EXPECT_EQ(b, 'i');
    const std::string out = "to the board";
    EXPECT_EQ(port.Write(out), out.size());
    EXPECT_EQ(pty.TakeAtLeast(12, 10000), "to the board");

    // A view held by an outer tick: a nested tick gets nothing, and the
    // bytes are still there once the outer one has handed them on.
    pty.Send("xy");
    bool fresh = false;
    std::span<const uint8_t> held;
    for (int i = 0; i < 100 && held.empty(); ++i) {
        held = port.Received(fresh);
        if (held.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(fresh);
    EXPECT_EQ(held[0], 'x');
    EXPECT_FALSE(ReadByte(port, b, 0));
    port.Consume(1);
    ASSERT_TRUE(ReadByte(port, b));
    EXPECT_EQ(b, 'y');

    // The board goes away: one message with the code and text, port closed.
    pty.CloseMaster();
    EXPECT_FALSE(ReadByte(port, b));
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{"Serial I/O error: ReadFile failed\r(5)  Input/output error\r"
                                       "The device was unplugged or reset: connect again once it is back."});
    EXPECT_FALSE(ReadByte(port, b));
    EXPECT_EQ(port.Write("x"), 0u);
    EXPECT_EQ(messages.texts.size(), 1u);
}

TEST(SerialPortFailure, ConnectedIsClearedBeforeAReadFailureShows) {
    test::Pty pty;
    SerialPort* self = nullptr;
    std::vector<bool> connectedWhileShown, readingWhileShown;
    SerialPort port([&](const std::string&) {
        connectedWhileShown.push_back(self->Connected());
        readingWhileShown.push_back(self->Reading());
        uint8_t b = 0;
        EXPECT_FALSE(ReadByte(*self, b)) << "a nested tick reads nothing";
    });
    self = &port;
    port.OpenPort(pty.Path(), Settings("9600"));
    ASSERT_TRUE(port.Connected());
    pty.CloseMaster();
    uint8_t b = 0;
    EXPECT_FALSE(ReadByte(port, b));
    EXPECT_EQ(connectedWhileShown, std::vector<bool>{false});
    EXPECT_EQ(readingWhileShown, std::vector<bool>{true}) << "the guard holds while the box is up";
    EXPECT_FALSE(port.Reading());
}

TEST(SerialPortFailure, ConnectedIsClearedBeforeTheMessageShows) {
    // A message box runs nested ticks: they must find the port closed.
    test::Pty pty;
    SerialPort* self = nullptr;
    std::vector<bool> connectedWhileShown;
    SerialPort port([&](const std::string&) {
        connectedWhileShown.push_back(self->Connected());
        uint8_t b = 0;
        EXPECT_FALSE(ReadByte(*self, b));
    });
    self = &port;
    port.OpenPort(pty.Path(), Settings("9600"));
    ASSERT_TRUE(port.Connected());
    pty.CloseMaster();
    port.Write("abc");
    uint8_t b = 0;
    ReadByte(port, b);
    ASSERT_EQ(connectedWhileShown.size(), 1u);
    EXPECT_FALSE(connectedWhileShown[0]);
    EXPECT_FALSE(port.Reading());
    EXPECT_FALSE(port.Writing());
}

// The board says `words` and goes away once the reader has them all; a
// write is the first to find the line gone, and the words wait behind it.
void LastWordsThenAWriteFails(SerialPort& port, test::Pty& pty, const std::string& words) {
    pty.Send(words);
    int unread = -1;
    for (int i = 0; i < 1000; ++i) {
        if (port.Waiting() && ioctl(pty.Slave(), FIONREAD, &unread) == 0 && unread == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pty.CloseMaster();
    port.Write("k");
}

// A connect that comes while the bytes before a write's failure still wait
// tells that failure before it opens anything: the new port's silence is not
// mistaken for the old one's, and the old bytes do not come out of the new.
TEST(SerialPortFailure, AConnectWhileAFailedLinesBytesWaitTellsTheFailureFirst) {
    test::Pty first, second;
    std::vector<std::string> texts;
    std::vector<int> exclusiveWhileShown;
    SerialPort port([&](const std::string& text) {
        texts.push_back(text);
        int exclusive = -1;
        ioctl(second.Slave(), TIOCGEXCL, &exclusive);
        exclusiveWhileShown.push_back(exclusive);
    });
    port.OpenPort(first.Path(), Settings("9600"));
    ASSERT_TRUE(port.Connected());
    LastWordsThenAWriteFails(port, first, "bye");
    ASSERT_FALSE(port.Connected());
    ASSERT_TRUE(port.Readable()) << "the words wait to be handed out";
    ASSERT_TRUE(texts.empty());
    port.OpenPort(second.Path(), Settings("9600"));
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(texts, std::vector<std::string>{"Serial I/O error: WriteFile failed\r(5)  Input/output error\r"
                                              "The device was unplugged or reset: connect again once it is back."});
    EXPECT_EQ(exclusiveWhileShown, std::vector<int>{0}) << "the new port was not yet open";
    second.Send("n");
    uint8_t b = 0;
    ASSERT_TRUE(ReadByte(port, b, 2000));
    EXPECT_EQ(b, 'n');
}

// A process that lives until the test ends it, and one that is gone.
struct Processes {
    Processes() {
        live = fork();
        if (live == 0) {
            pause();
            _exit(0);
        }
        dead = fork();
        if (dead == 0) _exit(0);
        waitpid(dead, nullptr, 0);
    }
    ~Processes() {
        kill(live, SIGKILL);
        waitpid(live, nullptr, 0);
    }
    pid_t live = -1, dead = -1;
};

std::string Binary(pid_t pid) {
    const int32_t p = pid;
    return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

// Programs that keep no flock on the port still keep a UUCP lock file: one
// that names a live process turns us away before the device is opened, a
// stale one is taken over, and while connected we hold one of our own.
TEST_F(SerialPortTest, LockFilesOfLiveProcessesAreHonouredAndOurOwnIsHeldWhileConnected) {
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    port.SetLockFolder(folder);
    ASSERT_EQ(pty.Path().rfind("/dev/pts/", 0), 0u);
    const std::string lock = folder + "/LCK..pts_" + pty.Path().substr(9);
    const std::string elsewhere = folder + "/elsewhere";
    const std::string byId = folder + "/usb-Board_1234-if00";
    ASSERT_EQ(symlink(pty.Path().c_str(), byId.c_str()), 0);
    Processes p;
    const std::string busy = "Serial I/O error: CreateFile failed\r(" + std::to_string(EBUSY) + ")  " +
                             SystemErrorText(EBUSY) + "\rThe port is busy: another program holds it.";
    struct Row {
        std::string what, lockText;
        bool planted = false;  // the lock is a link to `elsewhere`
        bool refused = false;
        std::string name;  // the port as the operator names it; the pty's path when empty
    };
    const Row rows[] = {
        {"no lock", "", false, false, ""},
        {"a live process, ten characters", PidText(p.live), false, true, ""},
        {"a live process, unpadded", std::to_string(p.live) + "\n", false, true, ""},
        {"a live process, binary", Binary(p.live), false, true, ""},
        {"a live process, through a link's name", PidText(p.live), false, true, byId},
        {"a process that is gone", PidText(p.dead), false, false, ""},
        {"a process that is gone, binary", Binary(p.dead), false, false, ""},
        {"an empty lock", "\n", false, false, ""},
        {"a link planted as the lock", "", true, false, ""},
        {"no lock, through a link's name", "", false, false, byId},
    };
    for (const Row& r : rows) {
        messages.texts.clear();
        unlink(lock.c_str());
        std::ofstream(elsewhere, std::ios::binary | std::ios::trunc) << "keep me";
        if (r.planted) {
            ASSERT_EQ(symlink(elsewhere.c_str(), lock.c_str()), 0);
        } else if (!r.lockText.empty()) {
            std::ofstream(lock, std::ios::binary) << r.lockText;
        }
        port.OpenPort(r.name.empty() ? pty.Path() : r.name, Settings("9600"));
        EXPECT_EQ(FileText(elsewhere), "keep me") << r.what << ": a planted link is never written through";
        if (r.refused) {
            EXPECT_FALSE(port.Connected()) << r.what;
            EXPECT_EQ(messages.texts, std::vector<std::string>{busy}) << r.what;
            EXPECT_EQ(FileText(lock), r.lockText) << r.what << ": another's lock is left alone";
            int exclusive = -1;
            ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
            EXPECT_EQ(exclusive, 0) << r.what << ": the device was not even opened";
            continue;
        }
        ASSERT_TRUE(port.Connected()) << r.what << ": " << (messages.texts.empty() ? "" : messages.texts.back());
        EXPECT_TRUE(port.HoldsLockFile()) << r.what;
        struct stat st {};
        ASSERT_EQ(lstat(lock.c_str(), &st), 0) << r.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << r.what;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << r.what;
        EXPECT_EQ(FileText(lock), PidText(getpid())) << r.what;
        port.Close();
        EXPECT_NE(access(lock.c_str(), F_OK), 0) << r.what << ": our lock goes with the port";
        EXPECT_FALSE(port.HoldsLockFile()) << r.what;
    }
    EXPECT_EQ(QDir(locks.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(), 2)
        << "no temporary file is left behind";
}

TEST(SerialPortLock, OurLockGoesHoweverThePortCloses) {
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    struct Row {
        std::string what;
        std::function<void(SerialPort&, test::Pty&)> close;
    };
    const Row rows[] = {
        {"the board goes away",
         [](SerialPort& port, test::Pty& pty) {
             pty.CloseMaster();
             uint8_t b = 0;
             for (int i = 0; i < 100 && port.Connected(); ++i) ReadByte(port, b, 10);
         }},
        {"a write finds the line gone",
         [](SerialPort& port, test::Pty& pty) {
             pty.CloseMaster();
             port.Write("k");
         }},
        {"the port is opened again",
         [](SerialPort& port, test::Pty&) {
             test::Pty other;
             port.OpenPort(other.Path(), Settings("9600"));
             port.Close();
         }},
    };
    for (const Row& r : rows) {
        test::MessageLog messages;
        test::Pty pty;
        const std::string lock = folder + "/LCK..pts_" + pty.Path().substr(9);
        SerialPort port(messages.Fn(), folder);
        port.OpenPort(pty.Path(), Settings("9600"));
        ASSERT_TRUE(port.Connected()) << r.what;
        ASSERT_EQ(access(lock.c_str(), F_OK), 0) << r.what;
        r.close(port, pty);
        EXPECT_FALSE(port.Connected()) << r.what;
        EXPECT_NE(access(lock.c_str(), F_OK), 0) << r.what;
    }
    // And with the port's owner: the program ending.
    test::MessageLog messages;
    test::Pty pty;
    const std::string lock = folder + "/LCK..pts_" + pty.Path().substr(9);
    {
        SerialPort port(messages.Fn(), folder);
        port.OpenPort(pty.Path(), Settings("9600"));
        ASSERT_TRUE(port.Connected());
        ASSERT_EQ(access(lock.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

TEST(SerialPortLock, AFolderThatCannotHoldALockLeavesTheConnectAsItWas) {
    test::MessageLog messages;
    test::Pty pty;
    QTemporaryDir dir;
    for (const std::string& folder : {dir.filePath("missing").toStdString(), std::string("/proc")}) {
        SerialPort port(messages.Fn(), folder);
        port.OpenPort(pty.Path(), Settings("9600"));
        EXPECT_TRUE(port.Connected()) << folder;
        EXPECT_FALSE(port.HoldsLockFile()) << folder;
        // The flock and exclusive use still hold.
        EXPECT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), -1) << folder;
        port.Close();
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST(LineLostText, SaysWhatToDoAfterTheCodeAndItsText) {
    const std::string unplugged = "The device was unplugged or reset: connect again once it is back.";
    struct Row {
        const char* operation;
        int code;
        std::string message;
    };
    const Row rows[] = {
        {"ReadFile", EIO, "Serial I/O error: ReadFile failed\r(5)  Input/output error\r" + unplugged},
        {"WriteFile", EIO, "Serial I/O error: WriteFile failed\r(5)  Input/output error\r" + unplugged},
        {"ReadFile", ENXIO, "Serial I/O error: ReadFile failed\r(6)  " + SystemErrorText(ENXIO) + "\r" + unplugged},
        {"ReadFile", ENODEV, "Serial I/O error: ReadFile failed\r(19)  " + SystemErrorText(ENODEV) + "\r" + unplugged},
        {"WriteFile", EPIPE, "Serial I/O error: WriteFile failed\r(32)  " + SystemErrorText(EPIPE) + "\r" + unplugged},
        {"ReadFile", EBADF,
         "Serial I/O error: ReadFile failed\r(9)  " + SystemErrorText(EBADF) + "\rThe port is closed: connect again."},
    };
    for (const Row& r : rows) EXPECT_EQ(LineLostText(r.operation, r.code), r.message) << r.operation << " " << r.code;
}

TEST(SystemErrorText, DropsTrailingFullStopsBlanksAndControls) {
    EXPECT_EQ(SystemErrorText(EIO), "Input/output error");
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    const std::string t = SystemErrorText(EACCES);
    ASSERT_FALSE(t.empty());
    EXPECT_NE(t.back(), '.');
    EXPECT_NE(t.back(), ' ');
}

}  // namespace
}  // namespace velmora
