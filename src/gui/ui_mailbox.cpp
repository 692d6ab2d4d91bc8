#include "gui/ui_mailbox.h"

#include <QMetaObject>
#include <utility>

namespace quorvane::gui {

UiMailbox::UiMailbox(QObject* target) : target_(target) {}

void UiMailbox::post(std::function<void()> fn) {
    // The lock spans the hand-over: close() on the user-interface thread waits
    // for a post in progress, so the target is alive whenever a post reaches it.
    const std::lock_guard lock(mutex_);
    if (closed_ || target_.isNull()) {
        return;
    }
    QMetaObject::invokeMethod(target_.data(), std::move(fn), Qt::QueuedConnection);
}

void UiMailbox::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    target_.clear();
}

} // namespace quorvane::gui
