#pragma once
// WheelSteps: turns the wheel's angle deltas (120 a notch, positive away from
// the user) into whole scroll steps, negative upward. A notch is one step, as
// it always was; what a smaller move leaves over (a high-resolution wheel or a
// touchpad sends a fraction of a notch at a time) is kept and added to the
// next move in the same direction, so small moves add up instead of being
// dropped. Turning the other way starts afresh.

namespace quorvane::gui {

class WheelSteps {
public:
    static constexpr int NOTCH = 120;

    // The steps to scroll for one event's delta.
    int take(int delta) {
        if (delta == 0) {
            return 0;
        }
        if ((delta > 0) != (remainder_ > 0)) {
            remainder_ = 0;
        }
        remainder_ += delta;
        const int notches = remainder_ / NOTCH; // truncated toward zero
        remainder_ -= notches * NOTCH;
        return -notches;
    }

private:
    int remainder_ = 0;
};

} // namespace quorvane::gui
