#include "exec/executor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::exec {
namespace detail {

// Threads for tasks in released waits beyond max_running(): one a core, so a
// run's threads stay within its cap plus the cores however many tasks wait.
std::size_t default_waiting_threads() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

struct Queued {
    Lane::Task task;
    std::stop_source stop;
};

struct LaneState {
    std::size_t cap = 0;                                             // 0: none of its own
    std::map<std::pair<std::uint64_t, std::uint64_t>, Queued> queue; // by priority, then order
    std::size_t running = 0;       // tasks running and holding slots
    std::size_t without_slots = 0; // tasks under way holding none (released, or stopped in a wait)
    std::size_t returning = 0;     // released tasks waiting to take their slots back
    bool stopped = false;
    bool nested = false; // made on a thread running a task of the same executor

    // Whether a queued task may start: a slot a returning task waits for is
    // kept for it.
    bool below_cap() const { return cap == 0 || running + returning < cap; }
};

// Locking: mutex guards everything below it. Tasks run, threads are made and
// dropped tasks are destroyed with it released.
struct State {
    State(std::size_t max, Waits waits, std::size_t waiting)
        : max_running(std::max<std::size_t>(1, max)), give_back(waits == Waits::GiveSlotsBack),
          max_threads(max_running + (waiting != 0 ? waiting : default_waiting_threads())) {}

    const std::size_t max_running;
    const bool give_back;          // SlotRelease gives back slots here
    const std::size_t max_threads; // worker threads at most

    std::mutex mutex;
    std::condition_variable work_changed; // idle workers wait for work or the close
    std::condition_variable slots_freed;  // returning released tasks wait for their slots
    std::deque<std::shared_ptr<LaneState>> lanes_with_work; // lanes with queued tasks, in turn
    std::vector<std::thread> workers;
    std::map<std::stop_source*, const LaneState*> running_stops; // of the running tasks
    std::size_t running = 0;  // tasks running and holding slots, on workers or callers' threads
    std::size_t released = 0; // threads in a released wait, returning ones included
    std::size_t without_slots = 0; // tasks under way holding none (released, or stopped in a wait)
    std::size_t returning = 0;     // of them, those waiting to take their slots back
    std::size_t starting = 0;      // workers being made or made, not yet waiting for work
    std::size_t making = 0;        // threads being made right now, with the lock released
    std::size_t idle = 0;          // workers waiting for work
    std::uint64_t order = 0;
    bool closed = false;
};

// A task running on a thread; the frames of a thread's tasks, one running
// nested inside another, make a stack through outer.
struct Frame {
    const std::shared_ptr<State>* state = nullptr;
    LaneState* lane = nullptr;
    std::stop_token stop{};
    Frame* outer = nullptr;
    bool holds = true; // its slots are counted (false in a released wait, or after one gave up)
};

namespace {

// The innermost task the calling thread is running, if any.
thread_local Frame* innermost = nullptr;
// The innermost live ReleaseWatch of this thread.
thread_local ReleaseWatch* innermost_watch = nullptr;

// Whether the calling thread's innermost task is one of s holding its slots:
// then the nested-lane exception applies.
bool nested_in(const State& s) {
    return innermost != nullptr && innermost->state->get() == &s && innermost->holds;
}

// Whether the calling thread runs a task of s at any depth.
bool runs_task_of(const State& s) {
    for (const Frame* f = innermost; f != nullptr; f = f->outer) {
        if (f->state->get() == &s) {
            return true;
        }
    }
    return false;
}

using Lock = std::unique_lock<std::mutex>;

// Tasks the caps would let start now (slots kept for returning tasks count
// as taken).
std::size_t startable(const State& s) {
    const std::size_t taken = s.running + s.returning;
    if (taken >= s.max_running) {
        return 0;
    }
    std::size_t n = 0;
    for (const auto& lane : s.lanes_with_work) {
        n += lane->cap == 0
                 ? lane->queue.size()
                 : std::min(lane->queue.size(),
                            lane->cap - std::min(lane->cap, lane->running + lane->returning));
    }
    return std::min(n, s.max_running - taken);
}

void forget_if_empty(State& s, const std::shared_ptr<LaneState>& lane) {
    if (lane->queue.empty()) {
        std::erase(s.lanes_with_work, lane);
    }
}

// Takes the first queued task of lane, dropping those whose stop was requested
// into dropped. False when none is left.
bool take(State& s, const std::shared_ptr<LaneState>& lane, Queued& out,
          std::vector<Queued>& dropped) {
    while (!lane->queue.empty()) {
        const auto first = lane->queue.begin();
        Queued job = std::move(first->second);
        lane->queue.erase(first);
        const std::stop_token stop = job.stop.get_token();
        if (stop.stop_requested()) {
            dropped.push_back(std::move(job));
            continue;
        }
        out = std::move(job);
        forget_if_empty(s, lane);
        return true;
    }
    forget_if_empty(s, lane);
    return false;
}

// Runs one task with the lock released; the counts were raised by the caller
// and are lowered here, unless a released wait in the task gave up its slots.
void run(const std::shared_ptr<State>& state, Lock& lock, const std::shared_ptr<LaneState>& lane,
         Queued& job) {
    State& s = *state;
    s.running_stops.emplace(&job.stop, lane.get());
    lock.unlock();
    Frame frame{&state, lane.get(), job.stop.get_token(), innermost, true};
    innermost = &frame;
    job.task(frame.stop);
    Lane::Task finished = std::move(job.task);
    finished = nullptr; // destroyed before the lock is taken again
    innermost = frame.outer;
    lock.lock();
    s.running_stops.erase(&job.stop);
    if (frame.holds) {
        --lane->running;
        --s.running;
        if (s.returning > 0) {
            s.slots_freed.notify_all();
        }
    } else {
        --lane->without_slots;
        --s.without_slots;
    }
}

void work(const std::shared_ptr<State>& state);

// Makes workers while queued tasks could start and no idle or starting worker
// will take them. Each thread is made with the lock released, so the first
// workers are at their tasks while later ones are still being made.
void add_workers(const std::shared_ptr<State>& state, Lock& lock) {
    State& s = *state;
    while (!s.closed &&
           s.workers.size() + s.making < std::min(s.max_threads, s.max_running + s.released) &&
           s.idle + s.starting < startable(s)) {
        ++s.starting;
        ++s.making;
        lock.unlock();
        std::thread worker;
        try {
            worker = std::thread([state] { work(state); });
        } catch (const std::system_error&) {
            // The queued tasks wait for the workers there are.
        }
        lock.lock();
        --s.making;
        if (!worker.joinable()) {
            --s.starting;
            return;
        }
        if (s.closed) {
            worker.detach(); // it sees the close and ends
        } else {
            s.workers.push_back(std::move(worker));
        }
    }
}

void work(const std::shared_ptr<State>& state) {
    State& s = *state;
    Lock lock(s.mutex);
    --s.starting;
    std::vector<Queued> dropped;
    for (;;) {
        ++s.idle;
        s.work_changed.wait(lock, [&] { return s.closed || startable(s) > 0; });
        --s.idle;
        if (s.closed) {
            return;
        }
        // The first lane, in turn, whose cap lets one more task start.
        std::shared_ptr<LaneState> lane;
        for (std::size_t i = 0; i < s.lanes_with_work.size(); ++i) {
            if (s.lanes_with_work[i]->below_cap()) {
                lane = s.lanes_with_work[i];
                s.lanes_with_work.erase(s.lanes_with_work.begin() + static_cast<std::ptrdiff_t>(i));
                s.lanes_with_work.push_back(lane);
                break;
            }
        }
        Queued job;
        const bool found = lane && take(s, lane, job, dropped);
        if (!dropped.empty()) {
            lock.unlock();
            dropped.clear();
            lock.lock();
        }
        if (!found) {
            continue;
        }
        ++lane->running;
        ++s.running;
        add_workers(state, lock);
        run(state, lock, lane, job);
        if (startable(s) > 0) {
            s.work_changed.notify_one();
        }
    }
}

} // namespace
} // namespace detail

using detail::Lock;

Executor::Executor(std::size_t max_running, Waits waits, std::size_t waiting_threads)
    : state_(std::make_shared<detail::State>(max_running, waits, waiting_threads)) {}

Executor::~Executor() {
    detail::State& s = *state_;
    std::vector<detail::Queued> dropped;
    std::vector<std::thread> workers;
    bool join = false;
    {
        const std::lock_guard guard(s.mutex);
        s.closed = true;
        for (auto& lane : s.lanes_with_work) {
            for (auto& [key, queued] : lane->queue) {
                queued.stop.request_stop();
                dropped.push_back(std::move(queued));
            }
            lane->queue.clear();
        }
        s.lanes_with_work.clear();
        for (auto& [stop, lane] : s.running_stops) {
            stop->request_stop();
        }
        workers = std::move(s.workers);
        // Joining is quick when no task runs; never join from inside a task.
        join = s.running == 0 && s.without_slots == 0 && !detail::runs_task_of(s);
        s.work_changed.notify_all();
        s.slots_freed.notify_all();
    }
    dropped.clear();
    for (auto& worker : workers) {
        // A worker dropping a queued task may destroy the last handle: it
        // never joins itself.
        if (join && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
        } else {
            worker.detach();
        }
    }
}

std::size_t Executor::max_running() const {
    return state_->max_running;
}

std::size_t Executor::max_threads() const {
    return state_->max_threads;
}

std::size_t Executor::threads() const {
    const std::lock_guard guard(state_->mutex);
    return state_->workers.size();
}

Lane::Lane(Executor& executor, std::size_t max_running)
    : state_(executor.state_), lane_(std::make_shared<detail::LaneState>()) {
    lane_->cap = max_running;
    lane_->nested = detail::runs_task_of(*state_);
}

Lane::~Lane() {
    stop();
}

std::stop_source Lane::submit(Task task, std::uint64_t priority) {
    detail::State& s = *state_;
    detail::Queued job{std::move(task), std::stop_source()};
    std::stop_source handle = job.stop;
    Lock lock(s.mutex);
    if (s.closed || lane_->stopped) {
        handle.request_stop();
        lock.unlock();
        return handle; // job, and its task, are destroyed here without the lock
    }
    if (lane_->queue.empty()) {
        s.lanes_with_work.push_back(lane_);
    }
    lane_->queue.emplace(std::make_pair(priority, s.order++), std::move(job));
    s.work_changed.notify_one();
    detail::add_workers(state_, lock);
    return handle;
}

void Lane::stop() {
    detail::State& s = *state_;
    std::vector<detail::Queued> dropped;
    {
        const std::lock_guard guard(s.mutex);
        lane_->stopped = true;
        for (auto& [key, queued] : lane_->queue) {
            queued.stop.request_stop();
            dropped.push_back(std::move(queued));
        }
        lane_->queue.clear();
        std::erase(s.lanes_with_work, lane_);
        for (auto& [stop, lane] : s.running_stops) {
            if (lane == lane_.get()) {
                stop->request_stop();
            }
        }
    }
}

bool Lane::stopped() const {
    const std::lock_guard guard(state_->mutex);
    return lane_->stopped;
}

bool Lane::run_one_here() {
    detail::State& s = *state_;
    std::vector<detail::Queued> dropped;
    Lock lock(s.mutex);
    const bool nested = detail::nested_in(s);
    if (!nested && (s.running + s.returning >= s.max_running || !lane_->below_cap())) {
        return false;
    }
    detail::Queued job;
    const bool found = detail::take(s, lane_, job, dropped);
    if (!dropped.empty()) {
        lock.unlock();
        dropped.clear();
        lock.lock();
    }
    if (!found) {
        return false;
    }
    ++lane_->running;
    ++s.running;
    detail::run(state_, lock, lane_, job);
    if (detail::startable(s) > 0) {
        s.work_changed.notify_one();
    }
    return true;
}

SlotRelease::SlotRelease(std::stop_token stop) : stop_(std::move(stop)) {
    detail::Frame* inner = detail::innermost;
    if (inner == nullptr || !inner->holds || inner->stop.stop_requested() ||
        stop_.stop_requested()) {
        return;
    }
    const std::shared_ptr<detail::State>& state = *inner->state;
    detail::State& s = *state;
    if (!s.give_back) {
        return;
    }
    // The tasks of this executor the thread runs, one inside another, that
    // hold slots (those outside one a stop sent on without them hold none).
    detail::Frame* outer = inner;
    while (outer->outer != nullptr && outer->outer->state->get() == &s && outer->outer->holds) {
        outer = outer->outer;
    }
    // A task of a nested lane gives nothing back, and neither does one it
    // runs inside itself: another task of that lane, on another thread, may
    // hold the last slot (it gives back none) while it waits for this one.
    // A lane's nested flag never changes once made.
    for (const detail::Frame* f = inner;; f = f->outer) {
        if (f->lane->nested) {
            return;
        }
        if (f == outer) {
            break;
        }
    }
    Lock lock(s.mutex);
    if (s.closed) {
        return;
    }
    for (detail::Frame* f = inner;; f = f->outer) {
        f->holds = false;
        --f->lane->running;
        ++f->lane->without_slots;
        --s.running;
        ++s.without_slots;
        if (f == outer) {
            break;
        }
    }
    ++s.released;
    inner_ = inner;
    outer_ = outer;
    if (detail::startable(s) > 0) {
        s.work_changed.notify_all();
    }
    detail::add_workers(state, lock);
    if (lock.owns_lock()) {
        lock.unlock();
    }
    for (ReleaseWatch* watch = detail::innermost_watch; watch != nullptr; watch = watch->outer_) {
        watch->on_release_();
    }
}

ReleaseWatch::ReleaseWatch(std::function<void()> on_release)
    : on_release_(std::move(on_release)), outer_(detail::innermost_watch) {
    detail::innermost_watch = this;
}

ReleaseWatch::~ReleaseWatch() {
    detail::innermost_watch = outer_;
}

SlotRelease::~SlotRelease() {
    if (inner_ == nullptr) {
        return;
    }
    // How often a return waiting for its slots looks at the stops: a stop
    // callback could not take the lock (stops are requested with it held).
    constexpr auto LOOK_AT_STOPS = std::chrono::milliseconds(5);
    detail::State& s = **inner_->state;
    detail::LaneState& lane = *outer_->lane;
    Lock lock(s.mutex);
    ++s.returning;
    ++lane.returning;
    bool back = false;
    for (;;) {
        if (s.closed || inner_->stop.stop_requested() || stop_.stop_requested()) {
            break;
        }
        if (s.running < s.max_running && (lane.cap == 0 || lane.running < lane.cap)) {
            back = true;
            break;
        }
        s.slots_freed.wait_for(lock, LOOK_AT_STOPS);
    }
    --s.returning;
    --lane.returning;
    --s.released;
    if (back) {
        // The outermost within the caps, as it started; those nested in it
        // beyond them, as they did.
        for (detail::Frame* f = inner_;; f = f->outer) {
            f->holds = true;
            ++f->lane->running;
            --f->lane->without_slots;
            ++s.running;
            --s.without_slots;
            if (f == outer_) {
                break;
            }
        }
    } else if (detail::startable(s) > 0) {
        s.work_changed.notify_one(); // the slots kept for it are free
    }
}

bool holds_slots() {
    return detail::innermost != nullptr && detail::innermost->holds;
}

std::size_t Lane::queued() const {
    const std::lock_guard guard(state_->mutex);
    return lane_->queue.size();
}

std::size_t Lane::running() const {
    const std::lock_guard guard(state_->mutex);
    return lane_->running + lane_->without_slots;
}

} // namespace quorvane::exec
