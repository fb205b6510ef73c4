#include "line/SerialPort.h"

// The kernel's own termios2 carries any integer rate (BOTHER); it cannot be
// mixed with the C library's <termios.h>, which this file does not need.
#include <asm/termbits.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "line/LineSettings.h"
#include "line/PortHolder.h"

namespace velmora {

namespace {

bool SetLine(int fd, const LineSettings& s) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    // Raw bytes both ways: no echo, no line editing, no translation, no
    // signals; the modem lines do not gate reception.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD |
                                        (CBAUD << IBSHIFT));
    t.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s.dataBits - 5];
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    switch (s.parity) {
    case 'e': t.c_cflag |= PARENB; break;
    case 'o': t.c_cflag |= PARENB | PARODD; break;
    case 'm': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 's': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.parity != 'n') t.c_iflag |= INPCK;
    if (s.xon == LineSettings::Switch::On) t.c_iflag |= IXON | IXOFF;
    if (s.octs == LineSettings::Switch::On || s.rts == LineSettings::Switch::Handshake) t.c_cflag |= CRTSCTS;
    t.c_ispeed = t.c_ospeed = s.baud;
    // With VMIN 0 a read of an empty tty returns 0, which is also what a
    // hung-up line returns; VMIN 1 makes the empty case EAGAIN instead.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) != 0) return false;

    // The driver may refuse a rate by quietly keeping another: read back.
    struct termios2 back {};
    if (ioctl(fd, TCGETS2, &back) != 0) return false;
    const double ratio = static_cast<double>(back.c_ospeed) / static_cast<double>(s.baud);
    if ((back.c_cflag & CSIZE) != (t.c_cflag & CSIZE) || ratio < 0.98 || ratio > 1.02) return false;

    int lines = 0;
    if (s.dtr == LineSettings::Switch::On) lines = TIOCM_DTR;
    if (s.rts == LineSettings::Switch::On) lines |= TIOCM_RTS;
    if (lines != 0) ioctl(fd, TIOCMBIS, &lines);
    lines = 0;
    if (s.dtr == LineSettings::Switch::Off) lines = TIOCM_DTR;
    if (s.rts == LineSettings::Switch::Off) lines |= TIOCM_RTS;
    if (lines != 0) ioctl(fd, TIOCMBIC, &lines);
    return true;
}

// What follows "Serial I/O error: BuildCommDCB failed": the settings are
// what the prompt's answer held after its colon, so the operator is shown
// the form of an answer the parser takes.
constexpr const char* kBadSettingsAdvice =
    "The part after the colon is not a rate: type <port>:<rate>, for example /dev/ttyUSB0:115200.";

// Pseudo-terminal slaves (/dev/pts/N) belong to devpts, which registers no
// device with sysfs, so /sys/dev/char has no entry for them; the kernel
// numbers them with majors 136 to 143 and nothing else, so their major alone
// says they are terminals.
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;

}  // namespace

std::string SystemErrorText(int code) {
    std::string text = std::strerror(code);
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        if (c <= 32 || c == 127 || c == '.') text.pop_back();
        else break;
    }
    return text;
}

std::string OpenFailureText(int code) {
    std::string text = "(" + std::to_string(code) + ")  " + SystemErrorText(code) + "\r";
    switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return text + "No such port: check the name, and that the device is plugged in.";
    case EACCES:
    case EPERM: return text + "No permission to use the port: join the dialout group, then log in again.";
    case EBUSY: return text + "The port is busy: another program holds it.";
    case ENOTTY:
    case EISDIR: return text + "This is not a serial line.";
    default: text.pop_back(); return text;
    }
}

std::string LockNotTakenText(const std::string& lock, int code) {
    return "Connected without a lock file: " + lock + " is in the way and cannot be replaced.\r(" +
           std::to_string(code) + ")  " + SystemErrorText(code) +
           "\rPrograms that go by lock files alone may open the port too: remove it (as its owner, or with sudo), "
           "then connect again.";
}

std::string LineLostText(const char* operation, int code) {
    std::string text = std::string("Serial I/O error: ") + operation + " failed\r(" + std::to_string(code) + ")  " +
                       SystemErrorText(code) + "\r";
    switch (code) {
    // What a line reports when the device behind it is gone: a USB adapter
    // pulled out, a board that reset its USB, the other end of a pty closed.
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE: return text + "The device was unplugged or reset: connect again once it is back.";
    default: return text + "The port is closed: connect again.";
    }
}

SerialPort::~SerialPort() {
    // Whoever listens may be gone before the port is.
    closing_ = nullptr;
    Close();
}

std::string SerialPort::DevicePath(const std::string& portName) {
    // A path is used whole (names under /dev/serial/by-id are long); a bare
    // name is looked for in /dev.
    if (!portName.empty() && portName[0] == '/') return portName;
    return "/dev/" + portName.substr(0, kMaxPortName);
}

namespace {

bool RegistryThere(const std::string& systemFolder) {
    struct stat folder {};
    return ::stat((systemFolder + "/dev/char").c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

}  // namespace

int SerialPort::LineCheck(const std::string& path, const std::string& systemFolder) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISCHR(st.st_mode)) return ENOTTY;
    // Without the registry (no /sys in a small container or a chroot) the
    // device can only be opened and asked.
    const std::string registry = systemFolder + "/dev/char";
    if (!RegistryThere(systemFolder)) return 0;
    const unsigned deviceMajor = major(st.st_rdev);
    if (deviceMajor >= kPtySlaveFirstMajor && deviceMajor < kPtySlaveFirstMajor + kPtySlaveMajors) return 0;
    // Every serial driver (8250, USB adapters, CDC ACM, the console) files
    // its devices under the tty class; the registry's link names the class.
    const std::string subsystem = registry + "/" + std::to_string(deviceMajor) + ":" +
                                  std::to_string(minor(st.st_rdev)) + "/subsystem";
    char real[PATH_MAX];
    if (::realpath(subsystem.c_str(), real) == nullptr) return ENOTTY;
    const std::string_view resolved(real);
    return resolved.substr(resolved.rfind('/') + 1) == "tty" ? 0 : ENOTTY;
}

void SerialPort::Report(const std::string& text) {
    if (message_) message_(text);
}

namespace {

// Gives the device back: without TIOCNXCL the exclusive flag outlives the
// descriptor, and the next open by anyone but root fails with EBUSY.
void Release(int fd) {
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

}  // namespace

void SerialPort::Shut() {
    reader_.Stop();
    // The lock goes before the device: once the device is closed, its name
    // may be another program's, and our lock would turn that one away.
    lock_.Release();
    Release(handle_);
}

std::string SerialPort::LineDown(const std::string& text) {
    const bool was = connected_;
    connected_ = false;
    lock_.Release();
    const std::string note = was && closing_ ? closing_() : std::string();
    return note.empty() ? text : text + "\r" + note;
}

void SerialPort::Close() {
    if (handle_ >= 0 && connected_) Shut();
    if (draining_) reader_.Stop();
    draining_ = false;
    LineDown({});
    fetchLeft_ = 0;
}

void SerialPort::EndLineBefore() {
    if (connected_) Close();
    if (draining_) {
        // Bytes of a failed line that nobody took before this connect (the
        // pump hands them out first when it can): they go with the old line,
        // but its failure is told before anything of the new port, so that
        // the operator never takes a line that went away for one that is
        // only quiet.
        draining_ = false;
        reader_.Stop();
        fetchLeft_ = 0;
        Report(drainMessage_);
    }
}

void SerialPort::OpenPort(const std::string& portName, const std::string& settings) {
    EndLineBefore();
    const char* step = "CreateFile";
    int fd = -1;
    PortLock::Take lockTake = PortLock::Take::Skipped;
    bool exclusive = false;
    auto failed = [&](const std::string& how) {
        lock_.Release();
        if (fd >= 0) {
            if (exclusive) Release(fd);
            else ::close(fd);
        }
        Report(std::string("Serial I/O error: ") + step + " " + how);
    };
    // The device would not open: the step's message, then the system's
    // reason and what the operator can do about it.
    auto openFailed = [&](int code) {
        lock_.Release();
        if (fd >= 0) ::close(fd);
        fd = -1;
        Report("Serial I/O error: CreateFile failed\r" + OpenFailureText(code));
    };
    try {
        // CreateFile: the device, for this program alone. Opening a device
        // is not harmless (a watchdog starts counting, a disk may spin up),
        // so what is no serial line is turned away unopened. A program that
        // keeps a UUCP lock file, and no flock, is turned away by its lock
        // file before the device is even opened (opening may reset the
        // board under it); where the lock folder cannot take our own we go
        // on without one. The flock turns away other programs that take it,
        // root included, and a second copy of this one; TIOCEXCL then turns
        // away plain openers (but not root).
        const std::string path = DevicePath(portName);
        if (const int notLine = LineCheck(path, systemFolder_); notLine != 0) return openFailed(notLine);
        // A program that takes neither a lock file nor a flock shows only
        // by its open descriptor; the operator is told which one it is. It
        // is looked for before the device is opened where the registry says
        // the device is a line, else once the device itself said so.
        const auto heldElsewhere = [&](const struct stat& device) {
            const std::optional<PortHolder> holder = FindPortHolder(device);
            if (!holder) return false;
            lock_.Release();
            if (fd >= 0) ::close(fd);
            fd = -1;
            Report("Serial I/O error: CreateFile failed\r(" + std::to_string(EBUSY) + ")  " + SystemErrorText(EBUSY) +
                   "\r" + PortHolderText(*holder));
            return true;
        };
        struct stat device {};
        const bool knownLine = RegistryThere(systemFolder_);
        if (knownLine && ::stat(path.c_str(), &device) == 0 && heldElsewhere(device)) return;
        lockTake = lock_.Acquire(path);
        if (lockTake == PortLock::Take::Busy) return openFailed(EBUSY);
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return openFailed(errno);
        // Asked again of what was opened: without the registry this is the
        // only check, and the path may have changed since it was looked up.
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) return openFailed(ENOTTY);
        if (!knownLine && heldElsewhere(st)) return;
        // Another program's lock: the port is busy, whatever flock says.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) return openFailed(errno == EWOULDBLOCK ? EBUSY : errno);
        if (ioctl(fd, TIOCEXCL) != 0) return openFailed(errno);
        exclusive = true;

        // SetupComm: the kernel sizes its own queues; nothing to ask for.
        step = "GetCommState";
        struct termios2 current {};
        if (ioctl(fd, TCGETS2, &current) != 0) return failed("failed");
        step = "BuildCommDCB";
        LineSettings line;
        // The settings come from the prompt's answer: the message says how
        // to type one.
        if (!ParseLineSettings(settings, line)) return failed(std::string("failed\r") + kBadSettingsAdvice);
        step = "SetCommState";
        if (!SetLine(fd, line)) return failed("failed");
        // SetCommTimeouts: nothing on the window's thread waits for the
        // port, so there is nothing to set; the device stays non-blocking.
        step = "SetCommTimeouts";
    } catch (...) {
        return failed("exception");
    }
    handle_ = fd;
    fetchLeft_ = 0;
    connected_ = true;
    reader_.Start(fd);
    // The port is open and kept from other programs by its flock and
    // exclusive use; only those that go by lock files alone are not kept
    // out, and the operator is told so, once the line runs.
    if (lockTake == PortLock::Take::Blocked) Report(LockNotTakenText(lock_.BlockedPath(), lock_.BlockedCode()));
}

void SerialPort::Fail(const char* operation, int code) {
    Shut();
    fetchLeft_ = 0;
    Report(LineDown(LineLostText(operation, code)));
}

void SerialPort::FailWrite(int code) {
    // The reader stops where it is; what it read, and what this side still
    // holds of the last fetch, came before the failure.
    const size_t kept = reader_.Halt(code);
    lock_.Release();
    Release(handle_);
    const std::string text = LineDown(LineLostText("WriteFile", code));
    if (kept == 0 && !HasBuffered()) {
        reader_.Stop();
        fetchLeft_ = 0;
        Report(text);
        return;
    }
    draining_ = true;
    drainMessage_ = text;
}

void SerialPort::Broken(const char* operation) {
    if (connected_) Shut();
    fetchLeft_ = 0;
    Report(LineDown(std::string("Serial I/O error: ") + operation + " exception"));
}

std::span<const uint8_t> SerialPort::Received(bool& fresh) {
    fresh = false;
    if (reading_ || !Readable()) return {};
    reading_ = true;
    try {
        if (fetchLeft_ > 0) {
            // The rest of the last fetch, no more: later bytes are a fetch
            // of their own, with their own time.
            int code = 0;
            const std::span<const uint8_t> left = reader_.Peek(0, code);
            return left.first(std::min(left.size(), fetchLeft_));
        }
        const std::span<const uint8_t> got = Fetch();
        fetchLeft_ = got.size();
        fresh = !got.empty();
        if (got.empty()) reading_ = false;
        return got;
    } catch (...) {
        reading_ = false;
        Broken("ReadFile");
        return {};
    }
}

void SerialPort::Consume(size_t n) {
    if (!reading_) return;
    reading_ = false;
    n = std::min(n, fetchLeft_);
    fetchLeft_ -= n;
    reader_.Consume(n);
}

std::span<const uint8_t> SerialPort::Fetch() {
    int code = 0;
    // When the reader's thread announces every arrival to whoever set the
    // hook, waiting here would only hold up the rest of the tick (the keys
    // for the line, the picture of what came); otherwise a short wait is the
    // only way to see bytes that are on their way.
    const bool announced = announced_ && reader_.Watching();
    const std::span<const uint8_t> got = reader_.Peek(announced ? 0 : kReadWaitMs, code);
    if (!got.empty()) return got;
    if (draining_) {
        // Everything received before the write failed is handed out.
        draining_ = false;
        reader_.Stop();
        fetchLeft_ = 0;
        Report(drainMessage_);
        return {};
    }
    if (code != 0) Fail("ReadFile", code);
    return {};
}

size_t SerialPort::Write(std::string_view text) {
    if (writing_ || !connected_ || text.empty()) return 0;
    writing_ = true;
    size_t done = 0;
    try {
        done = Send(text);
    } catch (...) {
        Broken("WriteFile");
    }
    writing_ = false;
    return done;
}

size_t SerialPort::Send(std::string_view text) {
    // Only what the port takes now: the GUI thread never waits for a board
    // that has stopped reading. The caller keeps the rest for the next tick.
    size_t done = 0;
    int code = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(handle_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            code = errno;
            break;
        }
        // Full for now, or gone: a look, without waiting, tells which.
        pollfd p{handle_, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0)
            code = EIO;
        break;
    }
    if (code != 0) FailWrite(code);
    return done;
}

void SerialPort::BreakOn() {
    if (connected_) ioctl(handle_, TIOCSBRK);
}

void SerialPort::BreakOff() {
    if (connected_) ioctl(handle_, TIOCCBRK);
}

}  // namespace velmora
