#pragma once

#include <QLabel>
#include <QString>

// A label that shows a text for a while and then clears itself. At most one timer runs
// per label; a new text restarts the timing.
class TLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    void ushow_text(const QString &text, int interval);
    bool ustart_timer(int interval);
    void ukill_timer();

    bool timer_running() const { return running; }
    int timer_id() const { return timerId; }

protected:
    void timerEvent(QTimerEvent *event) override;
    // The timer source; tests replace it to drive expiry without waiting.
    virtual int start_utimer(int interval) { return startTimer(interval); }
    virtual void kill_utimer(int id) { killTimer(id); }

private:
    bool running = false;
    int timerId = 0;
};
