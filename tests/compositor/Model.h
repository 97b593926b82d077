// The test compositor's outputs and their modes, in no protocol's words: each protocol module (Kde.cpp,
// and any other) shows this model to its clients, turns their configurations into OutputChanges, and
// hears of every change through an Observer, whoever made it (a client, or the control channel).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testcompositor {

struct Mode {
    std::uint32_t id = 0;  // unique in the model, never used again
    std::int32_t width = 0, height = 0;
    std::int32_t refresh = 0;  // millihertz
    bool preferred = false;
    // What a configuration that sets this mode gets: set; refused (the whole configuration fails, as a
    // mode the hardware cannot show does); or ignored (accepted, and the mode stays as it was, as KWin
    // does on outputs whose mode it cannot change).
    enum class Outcome { set, refused, ignored } outcome = Outcome::set;
};

struct Output {
    std::uint32_t id = 0;  // unique in the model, never used again
    std::string name, make = "screenmodes", model = "test output", uuid;
    std::int32_t x = 0, y = 0;
    std::int32_t transform = 0;  // 0-7, as wl_output's transform
    double scale = 1;
    bool enabled = true;
    std::vector<Mode> modes;        // in the order the compositor announces them
    std::uint32_t currentMode = 0;  // a Mode::id; 0 for none
    std::uint32_t priority = 0;     // 1 is the first output of the order
    // What an output without modes shows while it is on (a virtual output's custom mode).
    std::int32_t customWidth = 0, customHeight = 0, customRefresh = 0;

    const Mode* mode(std::uint32_t id) const;
    const Mode* current() const { return mode(currentMode); }
};

// What one client asked of one output; every field left empty stays as it is.
struct OutputChange {
    std::uint32_t output = 0;
    std::optional<std::uint32_t> mode;
    std::optional<bool> enabled;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::optional<double> scale;
    std::optional<std::int32_t> transform;
    std::optional<std::uint32_t> priority;
};

class Model {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void outputAdded(const Output&) {}
        // Called before the output leaves the model.
        virtual void outputRemoved(const Output&) {}
        virtual void outputChanged(const Output&) {}
        virtual void orderChanged() {}
    };

    const std::vector<Output>& outputs() const { return outputs_; }
    const Output* output(std::uint32_t id) const;
    const Output* outputNamed(const std::string& name) const;
    // The outputs' names by priority, disabled ones too: what kde_output_order_v1 announces.
    std::vector<std::string> order() const;

    // Ids are given here; priorities follow the order of adding unless given.
    void addOutput(Output output);
    bool removeOutput(const std::string& name);
    // A change from outside (a hot-plugged monitor's own choice): output name shows its mode number index.
    bool setMode(const std::string& name, std::size_t index);
    // The order as the outputs' names, first first; every output must be named once.
    bool setOrder(const std::vector<std::string>& names);

    // One client's configuration, all of it or nothing. False (and nothing changed) when the next apply
    // was told to fail, a mode is refused or unknown, no output would stay enabled, or the priorities
    // would not number every output once from 1.
    bool apply(const std::vector<OutputChange>& changes);
    void failNextApply() { failNext_ = true; }
    // A change someone else makes just before the next configuration a client applies, so that the
    // client's view is out of date by then; a protocol module calls runBeforeApply() as one arrives.
    void beforeNextApply(std::function<void()> change) { beforeNextApply_ = std::move(change); }
    void runBeforeApply() {
        if (auto change = std::exchange(beforeNextApply_, nullptr)) change();
    }

    // What clients asked, one line each ("mode Virtual-0 1280x720@59940", "apply applied", ...), since
    // the log was last taken.
    void logRequest(std::string line) { log_.push_back(std::move(line)); }
    std::vector<std::string> takeRequestLog() { return std::exchange(log_, {}); }

    void addObserver(Observer* o) { observers_.push_back(o); }

private:
    Output* find(std::uint32_t id);

    std::vector<Output> outputs_;
    std::vector<Observer*> observers_;
    std::vector<std::string> log_;
    std::uint32_t nextId_ = 1;
    bool failNext_ = false;
    std::function<void()> beforeNextApply_;
};

}  // namespace testcompositor
