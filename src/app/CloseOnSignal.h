#pragma once
// SIGTERM, SIGHUP and SIGINT end the program the way the window's close box
// does: the port is released and the log's last block written. The handler
// only writes a byte to a pipe; the window's thread reads it in its event
// loop and closes the window there.

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>

namespace velmora {

class CloseOnSignal : public QObject {
    Q_OBJECT
public:
    // Takes over the three signals for the rest of the program; `window` is
    // closed when one arrives. One per program.
    explicit CloseOnSignal(QWidget& window);
    ~CloseOnSignal() override;

private:
    void Arrived();

    QWidget& window_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velmora
