#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "trace/context.hpp"
#include "trace/dispatcher.hpp"

namespace zev::testing {

// A dispatcher that keeps every span it is told of and every entry and exit,
// from whichever thread they come.
class TraceRecorder : public trace::Dispatcher {
  public:
    struct SpanInfo {
        std::string name;
        std::string target;
        // The name of the parent span, empty for a root.
        std::string parent;
        bool operator==(const SpanInfo&) const = default;
        friend void PrintTo(const SpanInfo& span, std::ostream* os) {
            *os << "{" << span.name << ", " << span.target << ", parent \"" << span.parent << "\"}";
        }
    };
    // One entry (`enter`) or exit of the span with `id`, on `thread`, whose
    // OS name is `thread_name`.
    struct Step {
        bool enter = false;
        trace::SpanId id = 0;
        std::thread::id thread;
        std::string thread_name;
    };

    trace::SpanId new_span(const trace::Metadata& metadata, trace::SpanId parent) override {
        std::lock_guard lock(mutex_);
        std::string parent_name = parent == 0 ? "" : spans_.at(parent - 1).name;
        spans_.push_back(
            SpanInfo{std::string(metadata.name), std::string(metadata.target), parent_name});
        return spans_.size();
    }
    void enter(trace::SpanId id) override { record(true, id); }
    void exit(trace::SpanId id) override { record(false, id); }

    // In the order they were made; the span with id n is at n - 1.
    std::vector<SpanInfo> spans() const {
        std::lock_guard lock(mutex_);
        return spans_;
    }
    std::vector<Step> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    // "enter NAME" and "exit NAME" for every step, in order.
    std::vector<std::string> step_names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const Step& step : steps_) {
            names.push_back((step.enter ? "enter " : "exit ") + spans_.at(step.id - 1).name);
        }
        return names;
    }

  private:
    void record(bool enter, trace::SpanId id) {
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex_);
        if (id == 0 || id > spans_.size()) {
            ADD_FAILURE() << "step of unknown span " << id;
        }
        steps_.push_back(Step{enter, id, std::this_thread::get_id(), name});
    }

    mutable std::mutex mutex_;
    std::vector<SpanInfo> spans_;
    std::vector<Step> steps_;
};

// A fresh recorder, this thread's dispatcher for the scope's life.
struct RecordingScope {
    std::shared_ptr<TraceRecorder> recorder = std::make_shared<TraceRecorder>();
    trace::ContextScope installed{trace::Context{recorder}};
};

} // namespace zev::testing
