#pragma once
// A pseudo-terminal pair standing in for a board on a serial port: the test
// holds the master, the terminal opens the slave's path as its port.

#include <cstdint>
#include <string>

namespace velmora::test {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Path() const { return path_; }
    // "<path>:<rate>", the answer to the connect prompt.
    std::string Answer(int rate = 115200) const { return path_ + ":" + std::to_string(rate); }
    int Master() const { return master_; }
    int Slave() const { return slave_; }

    // Writes all of `bytes` to the board's side.
    void Send(const std::string& bytes);
    // Everything waiting on the board's side now, without blocking.
    std::string Take();
    // Reads until `n` bytes have arrived or `ms` pass.
    std::string TakeAtLeast(size_t n, int ms);
    // The board goes away, as a pulled adapter does.
    void CloseMaster();

    // The rate the slave is set to, read with the kernel's termios2.
    uint32_t SlaveRate() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace velmora::test
