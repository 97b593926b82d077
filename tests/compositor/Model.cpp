/*
 * Holds the outputs, changes them on request and tells the observers, all synchronously within the
 * call. Ids come from one counter shared by outputs and modes, and priorities are kept numbered
 * from 1 so that apply can check them. The changing methods check their input first and return
 * false with the outputs untouched. Observers are called after the change is stored, except for a
 * removal, which they hear of while the output is still there.
 */
#include "Model.h"

#include <algorithm>
#include <tuple>

namespace testcompositor {

const Mode* Output::mode(std::uint32_t id) const {
    for (const Mode& m : modes)
        if (m.id == id) return &m;
    return nullptr;
}

const Output* Model::output(std::uint32_t id) const {
    for (const Output& o : outputs_)
        if (o.id == id) return &o;
    return nullptr;
}

Output* Model::find(std::uint32_t id) {
    return const_cast<Output*>(static_cast<const Model*>(this)->output(id));
}

const Output* Model::outputNamed(const std::string& name) const {
    for (const Output& o : outputs_)
        if (o.name == name) return &o;
    return nullptr;
}

// Sorts pointers, so outputs_ stays in the order of adding; the stable sort keeps that order for
// equal priorities too.
std::vector<std::string> Model::order() const {
    // KWin 5.27 keeps a disabled output in the order.
    std::vector<const Output*> all;
    for (const Output& o : outputs_) all.push_back(&o);
    std::stable_sort(all.begin(), all.end(),
                     [](const Output* a, const Output* b) { return a->priority < b->priority; });
    std::vector<std::string> names;
    for (const Output* o : all) names.push_back(o->name);
    return names;
}

void Model::addOutput(Output output) {
    // The description numbers the modes of each output from 1; the model numbers everything once.
    output.id = nextId_++;
    // The old number is set aside because new ids can equal old numbers. For the first output with
    // modes 1 and 2 and current 2, the output becomes 1, the modes 2 and 3, and currentMode 3. It
    // stays 0 if no mode matches.
    const std::uint32_t current = std::exchange(output.currentMode, 0);
    for (Mode& m : output.modes) {
        const std::uint32_t id = nextId_++;
        if (current && m.id == current) output.currentMode = id;
        m.id = id;
    }
    if (!output.priority) output.priority = std::uint32_t(outputs_.size() + 1);
    // The large base keeps the last group at twelve digits: id 1 gives 100000000001.
    if (output.uuid.empty())
        output.uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + output.id);
    outputs_.push_back(std::move(output));
    for (Observer* o : observers_) o->outputAdded(outputs_.back());
    for (Observer* o : observers_) o->orderChanged();
}

bool Model::removeOutput(const std::string& name) {
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.name == name; });
    if (it == outputs_.end()) return false;
    for (Observer* o : observers_) o->outputRemoved(*it);
    // Copied before the erase invalidates the iterator. The later outputs then move up, so
    // priorities 1, 2, 3 without the 2 become 1, 2; a gap would make every later apply fail that
    // does not renumber them.
    const std::uint32_t gone = it->priority;
    outputs_.erase(it);
    for (Output& o : outputs_)
        if (o.priority > gone) --o.priority;
    for (Observer* o : observers_) o->orderChanged();
    return true;
}

// The index counts from 0. Mode::outcome is not consulted, so a mode that refuses a client's
// configuration can still be set here.
bool Model::setMode(const std::string& name, std::size_t index) {
    const Output* found = outputNamed(name);
    if (!found || index >= found->modes.size()) return false;
    Output* output = find(found->id);
    output->currentMode = output->modes[index].id;
    for (Observer* o : observers_) o->outputChanged(*output);
    return true;
}

bool Model::setOrder(const std::vector<std::string>& names) {
    // With equal sizes, known names and no name twice, the list must name every output. All of it
    // is checked before the first priority is written.
    if (names.size() != outputs_.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!outputNamed(names[i]) || std::count(names.begin(), names.end(), names[i]) != 1) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        find(outputNamed(names[i])->id)->priority = std::uint32_t(i + 1);
    for (Observer* o : observers_) o->orderChanged();
    return true;
}

bool Model::apply(const std::vector<OutputChange>& changes) {
    // The flag is used up by this call, whatever the configuration holds.
    if (std::exchange(failNext_, false)) return false;
    // All changes go into a copy, so any return false below leaves the model as it was.
    std::vector<Output> next = outputs_;
    auto in = [&](std::uint32_t id) -> Output* {
        for (Output& o : next)
            if (o.id == id) return &o;
        return nullptr;
    };
    for (const OutputChange& c : changes) {
        Output* o = in(c.output);
        if (!o) return false;
        if (c.mode) {
            const Mode* m = o->mode(*c.mode);
            if (!m || m->outcome == Mode::Outcome::refused) return false;
            // An ignored mode is passed over without failing, and the other fields of the same
            // change still take effect.
            if (m->outcome == Mode::Outcome::set) o->currentMode = m->id;
        }
        if (c.enabled) o->enabled = *c.enabled;
        if (c.position) std::tie(o->x, o->y) = *c.position;
        if (c.scale) o->scale = *c.scale;
        if (c.transform) o->transform = *c.transform;
        if (c.priority) o->priority = *c.priority;
    }
    // As KWin: some output stays on, and the priorities number the outputs 1, 2, ... once each.
    if (std::none_of(next.begin(), next.end(), [](const Output& o) { return o.enabled; })) return false;
    std::vector<std::uint32_t> priorities;
    for (const Output& o : next) priorities.push_back(o.priority);
    std::sort(priorities.begin(), priorities.end());
    // Once sorted, position i must hold i + 1: priorities 1, 1 fail at the second, and 1, 3 do as
    // well.
    for (std::size_t i = 0; i < priorities.size(); ++i)
        if (priorities[i] != i + 1) return false;

    bool reordered = false;
    std::vector<std::uint32_t> changed;
    for (std::size_t i = 0; i < next.size(); ++i) {
        // The copy has the same outputs in the same places, so the index pairs old with new. A
        // changed priority is reported through orderChanged alone.
        const Output &a = outputs_[i], &b = next[i];
        reordered |= a.priority != b.priority;
        if (a.currentMode != b.currentMode || a.enabled != b.enabled || a.x != b.x || a.y != b.y ||
            a.scale != b.scale || a.transform != b.transform)
            changed.push_back(b.id);
    }
    // Stored before anyone is told, so an observer that reads the model sees the whole
    // configuration in place.
    outputs_ = std::move(next);
    for (std::uint32_t id : changed)
        for (Observer* o : observers_) o->outputChanged(*output(id));
    if (reordered)
        for (Observer* o : observers_) o->orderChanged();
    return true;
}

}  // namespace testcompositor
