#pragma once
// Reads the device on a thread of its own while the GUI thread interprets,
// paints and waits for its next tick, so that a device that sends without a
// pause finds the driver's small queue emptied at once instead of once a
// tick. The bytes wait here in arrival order; when this store is full the
// thread stops reading and the driver holds the device back, so nothing is
// ever dropped. A failure of the line is kept behind the bytes that came
// before it and reported once they are all handed out.
//
// While the GUI thread takes the bytes in more slowly than the device sends
// them (a board that floods drawing commands), the store would fill up and
// every byte would wait behind megabytes for its pixel. The pump then says
// how much it takes in within a few milliseconds, and the thread reads no
// further ahead than that: the rest waits in the driver, which holds the
// device back, and what the operator sees stays close to what the board is
// doing now.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace velmora {

class ReadAhead {
public:
    static constexpr size_t kCapacity = size_t{4} << 20;
    // Once the store is full, the thread reads again only when this much
    // room is free: while the GUI thread takes the bytes a piece at a time,
    // the thread wakes once for many pieces, not once for each, and its
    // reads stay large.
    static constexpr size_t kRefill = size_t{256} << 10;
    // A read larger than kSmallRead is taken for part of a flood: an armed
    // hook is then called once kWakeAfter bytes wait, or sooner when the
    // line pauses, so the GUI thread wakes for many reads at a time, not
    // for each. A smaller read (an echo, a short answer) is announced at
    // once.
    static constexpr size_t kSmallRead = 1024;
    static constexpr size_t kWakeAfter = size_t{64} << 10;
    // How long Peek waits for the thread to bring bytes that the tty
    // already holds: the thread's wake-up, never a wait for the device.
    static constexpr int kCatchUpMs = 100;
    // The least the thread keeps reading ahead, however slowly the bytes
    // are taken: a line without flow control overruns the driver's small
    // queue if nothing reads it for long, and this much covers a stall of
    // the GUI thread of seconds at the rates a serial board sends.
    static constexpr size_t kLeastAhead = size_t{64} << 10;

    ReadAhead();
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading `fd`, a non-blocking descriptor that stays open until
    // Stop returns.
    void Start(int fd);
    // Ends the thread and forgets what it read; nothing touches the
    // descriptor afterwards. Harmless when not started.
    void Stop();
    // Ends the thread but keeps what it read: Peek hands that out and then
    // reports `error` (or the failure the reader met first). Nothing touches
    // the descriptor afterwards. Returns how many bytes wait.
    size_t Halt(int error);

    // The oldest received bytes, read in place: as many as lie together in
    // the store, valid until Consume (the thread only ever writes where
    // nothing waits). When none are waiting it waits at most `waitMs` for
    // the thread to bring some, or up to kCatchUpMs when the tty holds some
    // already and the last call found none either; it never reads the
    // device itself while the thread runs,
    // since two readers of one tty lose bytes when the line hangs up under
    // them. Empty with `error` set (an errno value) once the
    // line has failed and every byte before the failure was handed out.
    std::span<const uint8_t> Peek(int waitMs, int& error);
    // The first `n` of the waiting bytes are handed out; their room is free
    // again.
    void Consume(size_t n);
    // How far ahead of the taker the thread may read: at least kLeastAhead,
    // at most kCapacity (as at the start).
    void KeepAhead(size_t bytes);
    size_t Ahead();

    // What to call, from whichever thread notices, when the reader is armed
    // and bytes or a failure arrive, or reading starts on a new descriptor.
    // It must be cheap and must not call back in. Once this returns with
    // another (or none), the old one is never called again.
    void OnArrival(std::function<void()> wake);
    // Asks for one call of the arrival hook. False, arming nothing, when
    // there is already something to take or no thread would notice the next
    // byte: the caller must then keep looking for itself.
    bool Arm();
    // Whether bytes or a failure wait to be taken.
    bool Pending();
    // Whether a thread reads the line, so that an armed hook hears of the
    // next bytes. Asked by the thread that starts and stops the reader.
    bool Watching() const { return thread_.joinable(); }

private:
    enum class Got { Bytes, Nothing, Failure };
    // One read of the device into the free space, by the line's one reader:
    // the thread, or Peek where no thread could start. The lock is held on
    // entry and on return but not during the read itself, so taking and
    // freeing bytes never waits for the thread's system call; the space
    // read into is free, which nothing but this read touches.
    Got ReadOnce(std::unique_lock<std::mutex>& lock);
    void Run();
    // Ends the thread, if one runs; the lock is not held.
    void Join();
    // Wakes Peek's wait and, when armed, the arrival hook; the lock is held.
    void Arrived();
    // The room the thread waits for once it has read as far ahead as it
    // may; the lock is held.
    size_t Refill() const { return std::min(kRefill, limit_ / 4); }

    int fd_ = -1;
    int wake_ = -1;  // an eventfd that ends the thread's wait on the device
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable room_;
    std::unique_ptr<uint8_t[]> ring_;  // left untouched until bytes come
    size_t head_ = 0;
    size_t size_ = 0;
    size_t limit_ = kCapacity;
    int error_ = 0;
    bool stop_ = false;
    bool armed_ = false;
    bool reading_ = false;   // a read into the free space is under way
    bool tookLast_ = false;  // the last Peek handed bytes out
    std::function<void()> wakeHook_;
};

}  // namespace velmora
