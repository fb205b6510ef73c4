/*
 * Plays the board's end of a serial line over a pseudo-terminal pair: the program opens the slave
 * by its path while the test writes and reads the master. The object owns both descriptors and
 * closes them when it goes.
 */
#include "support/Pty.h"

#include "PtyPair.h"

#include <unistd.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace velmora::test {

uint32_t ReadRate(int fd);

Pty::Pty() {
    // The board's side works in raw bytes too, and the test reads what is
    // there without waiting.
    pty::PtyPair pair = pty::OpenPtyPair({.raw = true, .nonBlockingMaster = true});
    master_ = pair.master;
    slave_ = pair.slave;
    path_ = std::move(pair.path);
}

Pty::~Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

// A write may take only part of the bytes, so the rest is offered again. When the buffer is full
// it waits up to 100 ms for room and retries, with no overall limit; any other failure throws.
void Pty::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            throw std::runtime_error("write to pty master failed");
        }
    }
}

std::string Pty::Take() {
    std::string out;
    char buf[65536];
    while (true) {
        const ssize_t n = read(master_, buf, sizeof buf);
        // The master does not block, so "nothing there now", a hang-up and an error all end the
        // loop alike, and what was read before is returned.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// May return more than n bytes, since Take drains everything, or fewer once ms have passed.
// Polling in 10 ms slices keeps the deadline checked.
std::string Pty::TakeAtLeast(size_t n, int ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 10);
        out += Take();
    }
    return out;
}

void Pty::CloseMaster() {
    close(master_);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another open file.
    master_ = -1;
}

uint32_t Pty::SlaveRate() const { return ReadRate(slave_); }

}  // namespace velmora::test
