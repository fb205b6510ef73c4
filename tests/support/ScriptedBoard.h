#pragma once
// A board that answers a paced text in step with the terminal's hand-set
// clock, through a real pty: each step moves the clock on one pump interval
// and runs a tick, hands the board everything the terminal wrote, and lets
// the terminal take in the board's answer before the clock moves again. So
// what a board does "while it stores a line for 100 ms" happens at the same
// moments on every run, however busy the machine is.

#include <cstdint>
#include <functional>
#include <string>

#include "support/Pty.h"
#include "support/Support.h"

namespace velmora {
class Terminal;
}

namespace velmora::test {

class ScriptedBoard {
public:
    // What the board sends back for what it received in a step, at the
    // clock's `now`; it may stop the text or go away meanwhile.
    using Script = std::function<std::string(ScriptedBoard& board, const std::string& received, uint32_t now)>;

    // `tick` runs one tick of the terminal (the terminal's own, or the
    // window's); the text is `text`, already queued on the port of `pty`.
    ScriptedBoard(Terminal& term, ManualClock& clock, Pty& pty, std::string text, Script script,
                  std::function<void()> tick);

    // One step of the clock, the terminal, and the board.
    void Step();
    // Everything the board received so far.
    const std::string& Received() const { return received_; }
    // Lines the board received so far (their CRs).
    size_t LinesReceived() const;
    // Alt+Z, from inside the script: the terminal's own, or `how` (the
    // window's key).
    void Cancel(const std::function<void()>& how = {});
    // The board goes away, as a pulled adapter does.
    void GoAway() { pty_.CloseMaster(); }

private:
    Terminal& term_;
    ManualClock& clock_;
    Pty& pty_;
    std::string text_;
    Script script_;
    std::function<void()> tick_;
    std::string received_;
    bool stopped_ = false;
};

// The bytes of `wire` that the screen shows as text: all but the escape
// sequences (ESC [ ... final) that the test boards send.
size_t ShownBytes(const std::string& wire);

}  // namespace velmora::test
