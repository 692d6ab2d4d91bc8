#pragma once
// The one way a worker thread reaches the user-interface thread.
//
// A worker holds a std::shared_ptr<UiMailbox> and posts closures; each closure
// runs later on the thread of the mailbox's target object, in the order posted
// (Qt's queued calls to one receiver keep their order). Once the owner closes
// the mailbox, or its target is destroyed, posts are dropped, so a worker
// outliving the window never touches it. post() may be called from any thread
// and never blocks for longer than the short hand-over itself.

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>

namespace quorvane::gui {

class UiMailbox {
public:
    explicit UiMailbox(QObject* target);

    // Queues fn to run on the target's thread; drops it once closed.
    void post(std::function<void()> fn);
    // Called by the owner on the target's thread before the target goes away;
    // nothing posted afterwards runs, and nothing posted before runs once the
    // target is destroyed.
    void close();

private:
    std::mutex mutex_;
    QPointer<QObject> target_; // read and cleared only under mutex_
    bool closed_ = false;
};

} // namespace quorvane::gui
