#include "MessageShow/tlabel.h"

#include <QTimerEvent>

void TLabel::ushow_text(const QString &text, int interval)
{
    ukill_timer();
    setText(text);
    if (interval > 0)
        ustart_timer(interval);
}

bool TLabel::ustart_timer(int interval)
{
    if (running)
        return false;
    const int id = start_utimer(interval);
    if (id == 0)
        return false;
    timerId = id;
    running = true;
    return true;
}

void TLabel::ukill_timer()
{
    if (running)
        kill_utimer(timerId);
    timerId = 0;
    running = false;
}

void TLabel::timerEvent(QTimerEvent *event)
{
    // Only our own running timer clears the text; anything else is the base class's.
    if (!running || event->timerId() != timerId) {
        QLabel::timerEvent(event);
        return;
    }
    kill_utimer(timerId);
    timerId = 0;
    running = false;
    clear();
}
