#pragma once
// Executor: one bounded pool of worker threads for the engine's concurrent
// work (a scan's questions, a report's parallel probes, many scans at once).
// Work is queued in lanes; a lane is one caller's share of the executor (one
// scan, one report, one batch) with a cap and a stop of its own.
//
// Threads. An Executor makes at most max_running() worker threads plus one
// for each thread in a released wait at the time (see SlotRelease), and never
// more than max_threads(): max_running() plus a bound on the threads of
// released waits (by default one a core, at least two). A task in a released
// wait keeps its thread, so once every thread is taken a slot given back goes
// to a task coming back from its wait, or to a task a caller runs itself, not
// to a queued task: the waits under way stay within that bound. It makes the
// threads one at a time and only while queued work can run and no idle
// worker would take it, and keeps them until it is destroyed. When the
// system refuses a thread the executor goes on with those it has; with none
// at all, queued tasks run only where a caller runs them itself
// (Lane::run_one_here). Every member of Executor and Lane may be called from
// any thread, from inside tasks too.
//
// Caps. At most max_running() tasks run at once over the whole executor, and
// at most a lane's own cap within that lane. A task that sends one DNS
// question at a time (one lookup) therefore bounds the questions in flight:
// give every scan of a run the same executor and its cap is the run-wide cap
// on queries in flight, while each scan's lane cap bounds that scan alone.
// One exception keeps nested work from starving: a thread already running a
// task of this executor (a worker, or a caller inside run_one_here) that
// waits for a nested lane runs that lane's tasks itself beyond the caps, since
// it adds no concurrency by doing so. A nested lane is one made on a thread
// running a task of the same executor. A task that waits for other tasks of
// its own executor holds its slots while it waits, so it waits for a nested
// lane (whose tasks keep their slots in released waits, see SlotRelease),
// never for tasks of another lane.
// Tasks in a released wait (SlotRelease) hold no slot and count in no cap.
//
// Order. Within a lane, lower priority values first, then first queued first;
// across lanes, in turn (a lane at its cap is passed over).
//
// Stop. Every task is called with a std::stop_token. It is requested when the
// stop source that submit returned is asked to stop, when the task's lane is
// stopped or destroyed, or when the executor is destroyed. A task whose stop
// is requested before it starts is dropped: destroyed without being called.
// A running task is never interrupted; it reads its token and ends early.
//
// Ownership. Executor and Lane are handles; the state they share with the
// worker threads lives as long as any of them. Destroying the Executor stops
// every lane and does not wait for tasks still running: their threads end on
// their own once the tasks return (it joins the threads when none is busy).
// Queued tasks are destroyed on the thread that drops them, never with a lock
// held, so a task may own the object that owns its lane.
// An exception that escapes a task ends the program (std::terminate): tasks
// catch their own failures and hand them over as values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace quorvane::exec {

namespace detail {
struct State;
struct LaneState;
struct Frame;
} // namespace detail

// Whether a SlotRelease in a task of an executor gives back the task's slots.
// KeepSlots suits an executor whose cap bounds something a waiting task still
// holds (open domains, their memory), not the queries in flight.
enum class Waits { GiveSlotsBack, KeepSlots };

class Executor {
public:
    // max_running 0 counts as 1; waiting_threads is the bound on threads for
    // released waits beyond max_running (0: one a core, at least two).
    explicit Executor(std::size_t max_running, Waits waits = Waits::GiveSlotsBack,
                      std::size_t waiting_threads = 0);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    std::size_t max_running() const;
    // The most worker threads it ever makes.
    std::size_t max_threads() const;
    // Worker threads made so far (0 when the system refused every one).
    std::size_t threads() const;

private:
    friend class Lane;
    std::shared_ptr<detail::State> state_;
};

class Lane {
public:
    using Task = std::function<void(std::stop_token)>;

    // A lane of executor with at most max_running of its tasks running at
    // once; 0: only the executor's cap.
    Lane(Executor& executor, std::size_t max_running = 0);
    // Stops the lane (see stop) without waiting for its running tasks.
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Queues task. The returned source stops this task alone: dropped if it
    // is still queued, told through its token if it runs. A task submitted
    // to a stopped lane, or once the executor is gone, is dropped at once.
    std::stop_source submit(Task task, std::uint64_t priority = 0);

    // Drops every queued task of the lane and requests stop of the running
    // ones; later submits are dropped. Returns without waiting.
    void stop();
    bool stopped() const;

    // Runs the lane's first queued task on the calling thread, if the caps
    // allow it (or the exception above applies). True if it ran one.
    bool run_one_here();

    // Tasks of the lane queued, and running (those in a released wait too).
    std::size_t queued() const;
    std::size_t running() const;

private:
    std::shared_ptr<detail::State> state_;
    std::shared_ptr<detail::LaneState> lane_;
};

// A released wait: a task about to wait for something that sends nothing
// (its turn at a paced server) gives back its slots for the wait, so queued
// tasks run in them meanwhile instead of waiting behind a sleeper.
//
// Made on a thread running a task, a SlotRelease gives back, for its
// lifetime, the slots that thread holds on the executor of that task: the
// task's own (in the executor's cap and in its lane's) and those of the tasks
// of the same executor it runs nested inside it, the one thread running them
// all. Queued tasks may start in them meanwhile, on another thread if no idle
// one is there and max_threads() allows one. Its destructor waits until both
// caps let the outermost of those tasks run again, as when it started, and
// takes every slot back.
// Tasks coming back go first: while one waits, no queued task starts in a
// slot it could take.
//
// Stop. When the task's stop, or the one given, is requested before its slots
// are free again, or the executor is destroyed, the destructor returns within
// a few milliseconds without them: the task is ending, and it ends beyond the
// caps, like the nested tasks of the exception above, its slots not given back
// twice. Tasks that go on past a stop are thus not bounded by the caps.
//
// It does nothing (the task keeps its slots, released() is false) outside any
// task, once either stop is requested, inside another SlotRelease on the
// same thread, on an executor made with Waits::KeepSlots, in a task of a
// nested lane (the task waiting for that lane holds its own slot meanwhile,
// so the wait to come back could be for that very slot), and in a task
// running inside one on the same thread (another task of that lane could
// hold the last slot while it waits for what this one brings back).
// It is a scope: made and destroyed on the same thread.
class SlotRelease {
public:
    explicit SlotRelease(std::stop_token stop = {});
    ~SlotRelease();
    SlotRelease(const SlotRelease&) = delete;
    SlotRelease& operator=(const SlotRelease&) = delete;

    bool released() const { return inner_ != nullptr; }

private:
    std::stop_token stop_;
    // The frames of the tasks given back, innermost and outermost.
    detail::Frame* inner_ = nullptr;
    detail::Frame* outer_ = nullptr;
};

// Made on a thread, a ReleaseWatch calls on_release each time a SlotRelease
// made on that thread during the watch's lifetime gives slots back: a task
// that others wait for lets them know that it waits too, and holds no slot
// meanwhile, so that they can give theirs back as well instead of keeping
// the one it will need to come back. Watches nest; every live one on the
// thread is called, innermost first, on that thread, before the
// SlotRelease's constructor returns and with no lock of the executor held.
class ReleaseWatch {
public:
    explicit ReleaseWatch(std::function<void()> on_release);
    ~ReleaseWatch();
    ReleaseWatch(const ReleaseWatch&) = delete;
    ReleaseWatch& operator=(const ReleaseWatch&) = delete;

private:
    friend class SlotRelease;
    std::function<void()> on_release_;
    ReleaseWatch* outer_ = nullptr;
};

// Whether the calling thread runs a task of an executor holding its slots
// (outside any SlotRelease that gave them back). A task that would wait here
// for another task, with a SlotRelease that gives nothing back, could keep
// that task from ever taking its slot back: it had better not wait.
bool holds_slots();

} // namespace quorvane::exec
