#pragma once
// One serial port at a time: opened and configured in six named steps, read
// in the pieces its reader fetched, written as far as it takes at once, and
// the break line. Every failure closes the port, clears
// Connected(), and then shows its message; what was received before it is
// handed out first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "line/PortLock.h"
#include "line/ReadAhead.h"
#include "base/Message.h"

namespace velmora {

class SerialPort {
public:
    static constexpr size_t kMaxPortName = 80;
    static constexpr int kReadWaitMs = 10;

    // Where the kernel's device registry (sysfs) is mounted.
    static constexpr const char* kDefaultSystemFolder = "/sys";

    // Lock files are looked for and kept in `lockFolder`.
    explicit SerialPort(MessageFn message, std::string lockFolder = PortLock::kDefaultFolder)
        : message_(std::move(message)), lock_(std::move(lockFolder)) {}
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The device a port name stands for: "ttyUSB0" is /dev/ttyUSB0 (only
    // the first 80 characters of a bare name count); a name that starts
    // with "/" is a path already and is used whole.
    static std::string DevicePath(const std::string& portName);

    // Opens and configures; on success Connected() is true. Each failure shows
    // "Serial I/O error: <step> failed" and leaves the port closed; a device
    // that would not open adds the reason on the lines after it. A path that
    // is not a serial line is refused without being opened, and so is a
    // device another process of this user has open (the message names it).
    // A connect that could not take the port's lock file says so once the
    // port is open.
    void OpenPort(const std::string& portName, const std::string& settings);

    // The received bytes of one fetch, in arrival order, read in place; they
    // stay until Consume hands them out. `fresh` tells whether they were
    // fetched just now or are what is left of the last fetch. Empty when
    // nothing came, when the port is not readable, while an earlier view is
    // still held (a nested tick), or after a failure (which closes the port
    // and shows its message). It waits at most 10 ms for bytes, or not at
    // all while the reader's thread runs and an arrival hook is set: whoever
    // set it hears of the next bytes. It only takes what the reader read:
    // the reader alone reads the line, and bytes the tty already holds are
    // given the moment it takes to read them.
    std::span<const uint8_t> Received(bool& fresh);
    // The first `n` bytes of the view are handed out; the view ends.
    void Consume(size_t n);

    // Writes from the front of `text` what the port takes now, without
    // waiting for it to take more; how many bytes it took, all of them or
    // fewer (none while it is full). A failure closes the port; its message
    // follows the bytes already received, at once when none wait.
    size_t Write(std::string_view text);

    // Whether received bytes may still be handed out: the port is open, or a
    // write found the line failed while bytes read before the failure were
    // still waiting. Its message is shown once they are all handed out, or
    // by the next OpenPort, before it opens anything, if they were not.
    bool Readable() const { return connected_ || draining_; }

    // Where the device registry is looked up (a test gives a folder of its
    // own); taken by the next OpenPort.
    void SetSystemFolder(std::string folder) { systemFolder_ = std::move(folder); }

    // 0 when `path` names a serial line (a pseudo-terminal counts), or when
    // the registry is not there to ask; else why not, as an errno value:
    // ENOTTY or EISDIR for what is no line, the lookup's own error for a
    // path that leads nowhere. Nothing is opened to find out.
    static int LineCheck(const std::string& path, const std::string& systemFolder = kDefaultSystemFolder);

    // Where the lock files of ports are; taken by the next OpenPort.
    void SetLockFolder(std::string folder) { lock_.SetFolder(std::move(folder)); }
    // The lock file this port holds while connected; empty when it holds
    // none (the folder could not take one).
    bool HoldsLockFile() const { return lock_.Held(); }

    // `closing` is called each time an open port closes, for whatever
    // reason; what it returns (if anything) is said on a line under the
    // failure's message when the port closed by failing.
    void OnClosing(std::function<std::string()> closing) { closing_ = std::move(closing); }

    void BreakOn();
    void BreakOff();
    // Closes without a word; closing errors are of no interest.
    void Close();

    // Takes `fd`, an open non-blocking descriptor of a line that is set up
    // already (one end of a socket pair, where a fuzzer plays the board), as
    // a port that opened: read by the reader's thread, written, failing and
    // closed as any other, without a lock file or line settings. The port
    // owns it from here on.
    void Adopt(int fd);

    // Whether a port is open; only OpenPort, Close and a failure change it.
    bool Connected() const { return connected_; }
    // The open port's file descriptor; -1 while none is open.
    int Handle() const { return handle_; }
    // Whether a write is under way: one called meanwhile (from a message
    // box the first opened) writes nothing.
    bool Writing() const { return writing_; }

    // Whether a view of received bytes is held (a tick is handing them on).
    bool Reading() const { return reading_; }
    // Whether bytes of the last fetch wait to be handed out.
    bool HasBuffered() const { return fetchLeft_ > 0; }

    // `wake` is called, from any thread, once after ArmWake when bytes or a
    // failure arrive or a port opens; it replaces any earlier one, and none
    // replaces it for good.
    void OnArrival(std::function<void()> wake) {
        announced_ = wake != nullptr;
        reader_.OnArrival(std::move(wake));
    }
    // False, arming nothing, while received bytes wait or the line cannot
    // be watched: then whoever reads must go on looking.
    bool ArmWake() { return !HasBuffered() && reader_.Arm(); }
    // Whether received bytes, or a failure behind them, wait to be handed
    // out.
    bool Waiting() { return HasBuffered() || reader_.Pending(); }
    // How far ahead of the receive path the line may be read (see
    // ReadAhead).
    void KeepAhead(size_t bytes) { reader_.KeepAhead(bytes); }
    size_t Ahead() { return reader_.Ahead(); }

private:
    // What a new line begins with: the open one closes, and a failed one's
    // message that still waits is told.
    void EndLineBefore();
    // Closes, clears connected_, then reports `code` in the read/write form.
    void Fail(const char* operation, int code);
    // The same for an exception inside a read or write.
    void Broken(const char* operation);
    // Stops the reader and gives the device back.
    void Shut();
    // The system-call halves of Received and Write.
    std::span<const uint8_t> Fetch();
    size_t Send(std::string_view text);
    // A write found the line failed: the port is closed at once and the
    // message waits behind what was received before.
    void FailWrite(int code);
    void Report(const std::string& text);
    // The port is no longer connected: our lock file goes, and whoever asked hears of it;
    // what they have to say follows `text`.
    std::string LineDown(const std::string& text);

    bool connected_ = false;
    int handle_ = -1;
    bool writing_ = false;
    MessageFn message_;
    std::string systemFolder_ = kDefaultSystemFolder;
    PortLock lock_;
    std::function<std::string()> closing_;
    ReadAhead reader_;
    // Bytes of the last fetch not yet handed out, and whether a view of
    // them is held.
    size_t fetchLeft_ = 0;
    bool reading_ = false;
    // Whether an arrival hook is set: with the reader's thread running, the
    // next bytes are then announced, and a read that finds none need not
    // wait for them.
    bool announced_ = false;
    // Set from a write's failure until its message is shown.
    bool draining_ = false;
    std::string drainMessage_;
};

// The system's text for an error code, without trailing ".", blanks or
// control characters.
std::string SystemErrorText(int code);

// What follows "Serial I/O error: CreateFile failed" when the device would
// not open with `code`: "(" code ")  " the system's text, and on a line of
// its own what to do about it where that is known.
std::string OpenFailureText(int code);

// What the operator is told after a connect that could not take the
// port's lock file because `lock` stands in the way (`code` says why): the
// port is open, but programs that look only at lock files are not kept out.
std::string LockNotTakenText(const std::string& lock, int code);

// The message of a read or write (`operation`: "ReadFile" or "WriteFile")
// that failed with `code` on an open line: "Serial I/O error: <operation>
// failed", "(" code ")  " the system's text, and on a third line what to do.
std::string LineLostText(const char* operation, int code);

}  // namespace velmora
