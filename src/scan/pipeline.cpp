#include "scan/pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include "exec/executor.h"
#include "scan/probes.h"
#include "scan/steps.h"

namespace quorvane::scan {

using record::ResultsRecord;
using record::Value;
using Kind = ScanStep::Kind;
using Clock = std::chrono::steady_clock;

namespace {

// One question for the executor, asked for the given step (and for any other
// step that asks the same of the same kind meanwhile). Lower ranks go first;
// within a rank and step, first come first served.
struct Job {
    int rank = 0;
    std::size_t step = 0; // index into the steps
    std::string question;
};

// The record lookups go first: later steps and the stop rule wait for them.
// Then the questions that had to wait for another step's value, since they
// end the longest chains. Then the rest, in step order.
constexpr int RANK_RECORD = 0;
constexpr int RANK_WAITED = 1;
constexpr int RANK_OTHER = 2;

// A question as the scan asks it once: its kind (ScanStep::asks) and its text.
using QuestionKey = std::pair<std::string, std::string>;

// Where one step stands.
struct StepState {
    std::set<std::string> asked;
    std::map<std::string, Answer> answers; // by question
    std::size_t unanswered = 0;            // asked, not yet answered
    std::size_t needs_pending = 0;         // needs whose values are not final yet
    bool final = false;
    Value value;
    std::exception_ptr failure; // a main step's value threw
};

// The configuration every question of one scan is asked with: a question is
// one lookup, nothing inside it fans out further, so the lane's cap alone
// bounds what is in flight.
std::shared_ptr<const dns::ResolverConfig> for_one_scan(dns::ResolverConfig config) {
    config.probe_concurrency = 1;
    return std::make_shared<const dns::ResolverConfig>(std::move(config));
}

// The scan's session: the caller's, with a memory of the scan's own when the
// caller's job keeps none, so that no question goes out twice within the
// scan and the next scan sees the DNS as it is then. The executor is the
// caller's runtime's: a scan makes none.
dns::Session session_for(const ScanOptions& options) {
    dns::Session session = options.session;
    if (!session.executor) {
        throw std::invalid_argument("a scan runs on its runtime's executor, and the session "
                                    "it was given has none");
    }
    if (!session.memory) {
        session.memory = std::make_shared<dns::QueryMemory>();
    }
    return session;
}

// One scan. Everything its tasks touch lives here, and the scan and every
// task each hold a share of it: a task still finishing a question the scan
// abandoned reaches only memory that lives as long as it does.
//
// Each question is one task of the scan's lane of the executor, asked through
// a DNSCore of its own made from the scan's options with the task's stop
// token: once no step that still matters waits for its answer, it is told to
// stop (dropped if it has not started), and sends nothing more.
//
// Walking (max_in_flight 1 or 0) runs the same steps with the lane's cap at
// one and each step released only once the pause after the report of the
// one before it is over.
//
// Locking: mutex_ guards every member declared after it; name_, config_,
// session_, steps_, walk_ and lane_ never change and are read without it.
// Questions are asked, tasks queued on the executor only with it held (the
// executor never calls back with its own lock held), and progress reported
// with it released.
class Pipeline : public std::enable_shared_from_this<Pipeline> {
public:
    Pipeline(const std::string& name, const ScanOptions& options, std::vector<ScanStep> steps)
        : name_(name), config_(for_one_scan(options.dns)), session_(session_for(options)),
          steps_(std::move(steps)), walk_(options.max_in_flight <= 1),
          lane_(std::make_unique<exec::Lane>(*session_.executor,
                                             std::max<std::size_t>(1, options.max_in_flight))) {}

    // Runs the scan on the calling thread, which reports the progress.
    ScanResult run(const ProgressCallback& progress, std::chrono::milliseconds pause);

private:
    using Lock = std::unique_lock<std::mutex>;

    void start();
    void ask(std::size_t step, int rank);
    void settle(std::size_t step);
    void conclude(std::size_t step, Value value, std::exception_ptr failure);
    void take_answer(const Job& job, Answer answer);
    bool wanted(const QuestionKey& key) const;
    void stop_unwanted();
    bool needed(std::size_t step) const;
    bool ends_scan(std::size_t step) const;
    bool decided() const;
    void release_next();
    void queue(Job job);
    void run_job(const Job& job, std::stop_token stop);
    Answer answer(const Job& job, std::stop_token stop) const;
    void abandon();
    ScanResult outcome() const;
    void add_failures(std::size_t step, std::vector<LookupFailure>& failures) const;

    const std::string name_;
    const std::shared_ptr<const dns::ResolverConfig> config_;
    const dns::Session session_;
    const std::vector<ScanStep> steps_;
    const bool walk_;
    const std::unique_ptr<exec::Lane> lane_;

    std::mutex mutex_;
    std::condition_variable scan_changed_; // the scan waits for final values
    std::vector<StepState> state_;
    ResultsRecord known_;      // "domain" and the final values, as the steps read them
    std::size_t released_ = 0; // steps whose questions may be asked (all but when walking)
    std::map<QuestionKey, std::vector<std::size_t>> waiting_; // asked: the steps waiting
    std::map<QuestionKey, Answer> answered_;
    std::map<QuestionKey, std::stop_source> asking_; // queued or being asked
    bool closed_ = false;                            // the scan returned: answers reach nothing
    int failing_at_ = 0;        // number of the first step known to end the scan; 0: none
    std::exception_ptr broken_; // a task's own failure, outside any question
};

void Pipeline::start() {
    known_.push_back({"domain", Value(name_)});
    state_.resize(steps_.size());
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        state_[i].needs_pending = steps_[i].needs.size();
    }
    if (walk_) {
        release_next();
        return;
    }
    released_ = steps_.size();
    // The record lookups are queued first: workers start on what is queued
    // as soon as they are made, before the rest is queued behind it.
    for (const bool records : {true, false}) {
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            if ((steps_[i].kind == Kind::Record) == records) {
                ask(i, records ? RANK_RECORD : RANK_OTHER);
            }
        }
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        settle(i);
    }
}

// Walking: lets the next step ask its questions, one at a time in the order
// the step gives them.
void Pipeline::release_next() {
    const std::size_t step = released_++;
    ask(step, RANK_OTHER);
    settle(step);
}

// Queues the questions of the step that what is known now allows and that
// it did not ask yet. A question another step asked already is not asked
// again: its answer, now or when it comes, serves both.
void Pipeline::ask(std::size_t step, int rank) {
    StepState& state = state_[step];
    if (step >= released_ || !needed(step) || state.final) {
        return;
    }
    try {
        for (auto& question : steps_[step].questions(known_)) {
            if (!state.asked.insert(question).second) {
                continue;
            }
            QuestionKey key{steps_[step].asks, question};
            if (const auto it = answered_.find(key); it != answered_.end()) {
                state.answers.emplace(std::move(question), it->second);
                continue;
            }
            ++state.unanswered;
            auto [it, fresh] = waiting_.try_emplace(std::move(key));
            it->second.push_back(step);
            if (fresh) {
                queue(Job{rank, step, std::move(question)});
            }
        }
    } catch (...) {
        conclude(step, {}, std::current_exception());
    }
}

// Makes the step's value once every need is final and every question answered.
void Pipeline::settle(std::size_t step) {
    StepState& state = state_[step];
    if (step >= released_ || state.final || state.needs_pending > 0 || state.unanswered > 0 ||
        !needed(step)) {
        return;
    }
    Value value;
    std::exception_ptr failure;
    try {
        const auto questions = steps_[step].questions(known_);
        std::vector<Answer> answers;
        answers.reserve(questions.size());
        for (const auto& question : questions) {
            answers.push_back(state.answers.at(question));
        }
        value = steps_[step].value(known_, questions, answers);
    } catch (...) {
        failure = std::current_exception();
    }
    conclude(step, std::move(value), std::move(failure));
}

void Pipeline::conclude(std::size_t step, Value value, std::exception_ptr failure) {
    const ScanStep& s = steps_[step];
    StepState& state = state_[step];
    if (failure && s.kind == Kind::Extended) {
        value = extended_failure_value(failure);
        failure = nullptr;
    }
    state.final = true;
    state.value = std::move(value);
    state.failure = std::move(failure);
    scan_changed_.notify_all();

    if (ends_scan(step)) {
        if (failing_at_ == 0 || s.number < failing_at_) {
            failing_at_ = s.number;
            // Only the record lookups before this step can still change the
            // result: drop every other question, queued or being asked.
            stop_unwanted();
        }
        return;
    }
    known_.push_back({s.key, state.value});
    for (std::size_t other = 0; other < steps_.size(); ++other) {
        const auto& needs = steps_[other].needs;
        if (std::find(needs.begin(), needs.end(), s.key) != needs.end()) {
            --state_[other].needs_pending;
            ask(other, RANK_WAITED);
            settle(other);
        }
    }
}

// Whether a step that still matters waits for the answer to the question.
bool Pipeline::wanted(const QuestionKey& key) const {
    const auto it = waiting_.find(key);
    return it != waiting_.end() && std::any_of(it->second.begin(), it->second.end(),
                                               [this](std::size_t step) { return needed(step); });
}

// Tells the questions queued or being asked that no step still needs to stop.
void Pipeline::stop_unwanted() {
    for (auto& [key, stop] : asking_) {
        if (!wanted(key)) {
            stop.request_stop();
        }
    }
}

// Hands the answer to every step that asked the question and still matters.
void Pipeline::take_answer(const Job& job, Answer answer) {
    if (closed_) {
        return; // abandoned: it reaches neither the record nor the progress
    }
    QuestionKey key{steps_[job.step].asks, job.question};
    auto node = waiting_.extract(key);
    const std::vector<std::size_t> waiting =
        node ? std::move(node.mapped()) : std::vector<std::size_t>{};
    const Answer& stored =
        answered_.insert_or_assign(std::move(key), std::move(answer)).first->second;
    for (const std::size_t step : waiting) {
        StepState& state = state_[step];
        if (state.final || !needed(step)) {
            continue;
        }
        try {
            state.answers.emplace(job.question, stored);
            --state.unanswered;
            settle(step);
        } catch (...) {
            if (!state.final) {
                conclude(step, {}, std::current_exception());
            }
        }
    }
}

// Whether the step can still change the result: any step while nothing has
// failed; once a step ends the scan, only the record lookups before it.
bool Pipeline::needed(std::size_t step) const {
    return failing_at_ == 0 ||
           (steps_[step].kind == Kind::Record && steps_[step].number < failing_at_);
}

// A final main step whose value is an error record, or that threw.
bool Pipeline::ends_scan(std::size_t step) const {
    const StepState& state = state_[step];
    return state.final && steps_[step].kind != Kind::Extended &&
           (state.failure || state.value.find("ERROR") != nullptr);
}

// The result is the failing step's once every record lookup before it is
// final. The other main steps give no error record; they are not waited for.
bool Pipeline::decided() const {
    if (failing_at_ == 0) {
        return false;
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        if (steps_[i].kind == Kind::Record && steps_[i].number < failing_at_ && !state_[i].final) {
            return false;
        }
    }
    return true;
}

// Queues the question as a task of the scan's lane: the record lookups first,
// then the questions that waited for another step, then the rest in step order.
void Pipeline::queue(Job job) {
    const QuestionKey key{steps_[job.step].asks, job.question};
    const auto priority = static_cast<std::uint64_t>(job.rank) * steps_.size() + job.step;
    asking_[key] = lane_->submit([self = shared_from_this(), job = std::move(job)](
                                     std::stop_token stop) { self->run_job(job, std::move(stop)); },
                                 priority);
}

// Asks the question with the lock released and hands over its answer. The
// answer of a question told to stop meanwhile is dropped: nothing waits for it.
void Pipeline::run_job(const Job& job, std::stop_token stop) {
    try {
        Answer got = answer(job, stop);
        const std::lock_guard guard(mutex_);
        asking_.erase({steps_[job.step].asks, job.question});
        if (!stop.stop_requested()) {
            take_answer(job, std::move(got));
        }
        scan_changed_.notify_all();
    } catch (...) {
        const std::lock_guard guard(mutex_);
        broken_ = std::current_exception();
        scan_changed_.notify_all();
    }
}

Answer Pipeline::answer(const Job& job, std::stop_token stop) const {
    Answer answer;
    try {
        // The question ends early when it is no longer wanted or when the
        // caller stops the whole scan; in the second case its answer is still
        // taken, so the scan ends with the failures and returns.
        std::stop_source either;
        const auto relay = [&either] { either.request_stop(); };
        const std::stop_callback by_question(stop, relay);
        const std::stop_callback by_caller(session_.stop, relay);
        dns::Session session = session_;
        session.stop = either.get_token();
        const dns::DNSCore dns(config_, std::move(session));
        Asked asked = steps_[job.step].ask(dns, job.question);
        answer.value = std::move(asked.value);
        answer.cause = asked.cause;
    } catch (...) {
        answer.failure = std::current_exception();
    }
    return answer;
}

// Drops the queued questions and tells those being asked to stop; their tasks
// end on their own: they send nothing more, and what they still touch is shared.
void Pipeline::abandon() {
    closed_ = true;
    for (auto& [key, stop] : asking_) {
        stop.request_stop();
    }
    lane_->stop();
}

// The failed lookups behind the step's value, in the order it asks.
void Pipeline::add_failures(std::size_t step, std::vector<LookupFailure>& failures) const {
    const StepState& state = state_[step];
    std::vector<std::string> questions;
    try {
        questions = steps_[step].questions(known_);
    } catch (...) {
        return; // its value says why: it threw
    }
    for (const auto& question : questions) {
        const auto it = state.answers.find(question);
        if (it != state.answers.end() && it->second.cause) {
            failures.push_back({steps_[step].key, question, *it->second.cause});
        }
    }
}

// The error record of the failing step (or its failure, rethrown), or the
// full record in step order; with the failed lookups behind them.
ScanResult Pipeline::outcome() const {
    ScanResult result;
    if (failing_at_ != 0) {
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            if (steps_[i].number == failing_at_) {
                if (state_[i].failure) {
                    std::rethrow_exception(state_[i].failure);
                }
                result.record = ResultsRecord{{"ERROR", *state_[i].value.find("ERROR")}};
                add_failures(i, result.failures);
                if (!result.failures.empty()) {
                    result.error_cause = result.failures.front().cause;
                }
                return result;
            }
        }
    }
    result.record.push_back({"domain", Value(name_)});
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        result.record.push_back({steps_[i].key, state_[i].value});
        add_failures(i, result.failures);
    }
    return result;
}

ScanResult Pipeline::run(const ProgressCallback& progress, std::chrono::milliseconds pause) {
    Lock lock(mutex_);
    try {
        start();
        const int total = static_cast<int>(steps_.size());
        std::size_t reported = 0;
        Clock::time_point next_report = Clock::now();
        while (!decided()) {
            if (broken_) {
                std::rethrow_exception(broken_);
            }
            if (session_.executor->threads() == 0 && lane_->queued() > 0) {
                // No worker thread could be made: this thread asks itself.
                lock.unlock();
                (void)lane_->run_one_here();
                lock.lock();
                continue;
            }
            if (released_ == reported && reported < steps_.size()) {
                // Walking, and the step reported last was the one released
                // last: the next one waits for the pause to end.
                if (Clock::now() < next_report) {
                    scan_changed_.wait_until(lock, next_report);
                } else {
                    release_next();
                }
                continue;
            }
            const bool due = reported == steps_.size() || state_[reported].final;
            if (!due) {
                scan_changed_.wait(lock);
                continue;
            }
            if (Clock::now() < next_report) {
                scan_changed_.wait_until(lock, next_report);
                continue;
            }
            if (reported == steps_.size()) {
                break; // the pause after the last report is over
            }
            // Steps before this one are final and did not end the scan, so
            // this one did not either: decided() would have said so.
            ++reported;
            if (progress) {
                lock.unlock();
                progress(static_cast<int>(reported), total);
                lock.lock();
            }
            next_report = Clock::now() + pause;
        }
        // Decided by a failure, or every step is final: nothing queued or
        // running matters any more.
        abandon();
        return outcome();
    } catch (...) {
        if (!lock.owns_lock()) {
            lock.lock();
        }
        abandon();
        throw;
    }
}

} // namespace

ScanResult run_pipeline_result(const std::string& name, const ProgressCallback& progress,
                               const ScanOptions& options, std::vector<ScanStep> steps) {
    return std::make_shared<Pipeline>(name, options, std::move(steps))
        ->run(progress, options.pause);
}

ResultsRecord run_pipeline(const std::string& name, const ProgressCallback& progress,
                           const ScanOptions& options) {
    return run_pipeline_result(name, progress, options, scan_steps(name)).record;
}

ResultsRecord run_pipeline(const std::string& name, const ProgressCallback& progress,
                           const ScanOptions& options, std::vector<ScanStep> steps) {
    return run_pipeline_result(name, progress, options, std::move(steps)).record;
}

} // namespace quorvane::scan
