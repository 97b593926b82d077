/*
 * Holds our editing of the LXDE, LXQt and MATE display files against independent parses made with
 * GLib and QSettings. agreeWithRealReader picks the check for the format, and the three checks
 * follow one path: run our editor, stop if it gave a reason in why, parse the original text,
 * compare the marks, and, when the edit is concerned, parse the rewritten text and compare again.
 * The result is a sentence naming the first disagreement, or an empty string. The scratch folder
 * and its file counter are the only state kept between calls.
 */
#include "RealReaders.h"

#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace real_readers {

namespace {

using winuser::OutputChange;

// A file for the readers that read files only, each call a new name (QSettings keeps what it read of a
// name for as long as the file's time and size look the same).
std::string scratchFile(std::string_view text) {
    // The folder goes when the process ends; each file as soon as it is read.
    static const struct Folder {
        std::string path;
        Folder() {
            char name[] = "/tmp/desktop-readers-XXXXXX";
            // mkdtemp writes the chosen letters over the X's in name itself, so name is the real
            // path afterwards. When it returns null, the files go straight into /tmp.
            path = ::mkdtemp(name) ? name : "/tmp";
        }
        // rmdir removes only an empty folder, so this relies on readLxqt having unlinked its files
        // by then.
        ~Folder() { ::rmdir(path.c_str()); }
    } folder;
    const std::string& dir = folder.path;
    static unsigned serial = 0;
    // Process 4711 gets 4711-0.conf, then 4711-1.conf. The process id keeps names apart where
    // processes share /tmp as the folder. The counter has no lock, so calls must come from one
    // thread.
    const std::string path =
        dir + "/" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".conf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// ---- LXDE: lxsession loads the entry with g_key_file_load_from_file (no flags) and runs the
// g_key_file_get_string of [Desktop Entry]'s Exec through g_spawn_command_line_async.

struct KeyFile {
    // When this is not empty, exec and values were not filled.
    std::string error;
    // Unescaped by g_key_file_get_string, whereas values holds the same key as raw text.
    std::string exec;
    std::map<std::string, std::string> values;  // "[group]key" -> raw value, every key
};

KeyFile readKeyFile(std::string_view text) {
    KeyFile result;
    GKeyFile* kf = g_key_file_new();
    GError* error = nullptr;
    // Without the keep flags GLib drops comments and the translations for other locales, so values
    // cannot show a difference in those.
    if (!g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
        result.error = std::string("GKeyFile refuses it: ") + error->message;
    } else if (gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", &error)) {
        result.exec = exec;
        g_free(exec);
        gchar** groups = g_key_file_get_groups(kf, nullptr);
        for (gchar** g = groups; *g; ++g) {
            gchar** keys = g_key_file_get_keys(kf, *g, nullptr, nullptr);
            for (gchar** k = keys; k && *k; ++k) {
                gchar* v = g_key_file_get_value(kf, *g, *k, nullptr);
                // The group goes into the name because keys repeat between groups. Exec of the
                // main group becomes "[Desktop Entry]Exec", the spelling that checkLxde erases.
                result.values[std::string("[") + *g + "]" + *k] = v ? v : "";
                g_free(v);
            }
            g_strfreev(keys);
        }
        g_strfreev(groups);
    } else {
        result.error = std::string("GKeyFile gives no Exec: ") + error->message;
    }
    // Both failing branches leave error set, and they read its message before it is freed here.
    if (error) g_error_free(error);
    g_key_file_free(kf);
    return result;
}

// The words xrandr is given by the command, as the shell splits lxrandr's sh -c '...'; nullopt when the
// command is not that.
std::optional<std::vector<std::string>> xrandrWords(const std::string& command) {
    gchar** argv = nullptr;
    gint argc = 0;
    std::vector<std::string> words;
    if (!g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) return std::nullopt;
    // The command is split twice. sh -c 'xrandr --output VGA-1 --auto' gives three words here, and
    // the third, its quotes now removed, is split again into xrandr's own words.
    if (argc == 3 && std::string(argv[0]) == "sh" && std::string(argv[1]) == "-c") {
        gchar** inner = nullptr;
        gint n = 0;
        if (g_shell_parse_argv(argv[2], &n, &inner, nullptr)) {
            for (gint i = 0; i < n; ++i) words.push_back(inner[i]);
            g_strfreev(inner);
        }
    }
    g_strfreev(argv);
    // An empty list stands for every failure above: unlike form, or an inner string that does not
    // parse. A bare "xrandr" passes and gives an empty list, which is not the same as nullopt.
    if (words.empty() || words[0] != "xrandr") return std::nullopt;
    words.erase(words.begin());
    return words;
}

// The mark of what xrandr's words set for output, as ours reads them; nullopt where they leave it alone.
std::optional<std::string> xrandrMark(const std::vector<std::string>& words, const std::string& output) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != "--output" || words[i + 1] != output) continue;
        // "--output VGA-1 --mode 1024x768 --rate 60" becomes "lxde 1024x768 60". Without --rate
        // the mark ends in "-".
        std::string mode, rate = "-";
        bool off = false;
        // An output's options run up to the next --output. A repeated --mode or --rate replaces
        // the earlier one.
        for (std::size_t k = i + 2; k < words.size() && words[k] != "--output"; ++k) {
            if (words[k] == "--off") off = true;
            if (words[k] == "--mode" && k + 1 < words.size()) mode = words[k + 1];
            if (words[k] == "--rate" && k + 1 < words.size()) rate = words[k + 1];
        }
        // --off wins over a mode wherever it stands among the options, and an output with neither
        // counts as auto even if --auto is not written.
        if (off) return "lxde off";
        if (mode.empty()) return "lxde auto";
        return "lxde " + mode + " " + rate;
    }
    return std::nullopt;
}

// The words of every output but output.
std::vector<std::string> othersOf(const std::vector<std::string>& words, const std::string& output) {
    std::vector<std::string> others;
    bool in = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The flag is decided again only at an --output, before the word is stored, so the
        // output's own "--output NAME" goes with its options. "--output A --off --output B --auto"
        // without A leaves "--output B --auto". Words before the first --output are kept.
        if (words[i] == "--output") in = i + 1 < words.size() && words[i + 1] == output;
        if (!in) others.push_back(words[i]);
    }
    return others;
}

std::string checkLxde(std::string_view text, const OutputChange& change) {
    const winuser::FileEdit e = winuser::editLxdeEntry(text, change);
    if (!e.why.empty()) return {};
    const KeyFile before = readKeyFile(text);
    if (!before.error.empty()) return "valid to us, but " + before.error;
    const auto run = xrandrWords(before.exec);
    if (!run) return "valid to us, but the shell does not run xrandr with it: " + before.exec;
    const std::vector<std::string>& words = *run;
    // xrandrMark gives nullopt for an output that the entry does not mention, so a mark we claim
    // to find for such an output is a disagreement too.
    if (xrandrMark(words, change.output) != winuser::lxdeEntryMark(text, change.output))
        return "we read another mode for the output than the entry runs: " + before.exec;
    if (!e.concerned) return {};
    const KeyFile after = readKeyFile(e.text);
    if (!after.error.empty()) return "rewritten, " + after.error;
    // If the new command no longer runs xrandr, the empty list makes xrandrMark return nullopt,
    // which differs from e.mark and is reported just below.
    const std::vector<std::string> now = xrandrWords(after.exec).value_or(std::vector<std::string>{});
    if (xrandrMark(now, change.output) != e.mark)
        return "rewritten, the entry runs " + after.exec + ", not our " + e.mark;
    // The lists are compared in order, so merely moving another output's arguments counts as a
    // change.
    if (othersOf(now, change.output) != othersOf(words, change.output))
        return "rewritten, the other outputs' arguments changed: " + after.exec;
    // Exec is the one key meant to differ. The map is taken by value, so the parsed files stay
    // whole.
    auto withoutExec = [](std::map<std::string, std::string> values) {
        values.erase("[Desktop Entry]Exec");
        return values;
    };
    if (withoutExec(before.values) != withoutExec(after.values)) return "rewritten, another key changed";
    return {};
}

// ---- LXQt: lxqt-config-monitor -l reads [currentConfig]'s array "settings" with QSettings' INI
// reading, and applies the first block of the output's name.

struct LxqtFile {
    std::string error;
    std::map<std::string, std::string> values;  // every key, as strings
    // As many as the array's size says, in index order, with only the keys that a block really
    // has.
    std::vector<std::map<std::string, std::string>> blocks;
    // The groups that exist below the array, whatever its size says; checkLxqt compares the two.
    QStringList arrayGroups;
};

LxqtFile readLxqt(std::string_view text) {
    LxqtFile result;
    const std::string path = scratchFile(text);
    {
        // QSettings has a block of its own so that it is gone before the file is unlinked.
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            result.error = "QSettings reads it with an error";
        } else {
            // This runs before any beginGroup, so the names are full paths such as
            // "currentConfig/settings/1/currentMode". The comparison at the end of checkLxqt needs
            // that prefix.
            for (const QString& key : settings.allKeys())
                result.values[key.toStdString()] = settings.value(key).toString().toStdString();
            settings.beginGroup("currentConfig");
            settings.beginGroup("settings");
            result.arrayGroups = settings.childGroups();
            // The group must be closed before the array is opened, or the array would be looked up
            // one level too deep, under settings/settings.
            settings.endGroup();
            const int size = settings.beginReadArray("settings");
            for (int i = 0; i < size; ++i) {
                // Indexes start at 0 here but at 1 in the file: index 0 reads the group "1".
                settings.setArrayIndex(i);
                std::map<std::string, std::string> block;
                for (const char* key : {"name", "connected", "currentMode", "currentModeWidth",
                                        "currentModeHeight", "currentModeRate"})
                    if (settings.contains(key)) block[key] = settings.value(key).toString().toStdString();
                result.blocks.push_back(block);
            }
            settings.endArray();
            settings.endGroup();
        }
    }
    ::unlink(path.c_str());
    return result;
}

// The first block of that name wins. The pointer leads into file, which must outlive it, and is
// null when no block has the name.
const std::map<std::string, std::string>* lxqtBlock(const LxqtFile& file, const std::string& output) {
    for (const auto& block : file.blocks)
        if (block.count("name") && block.at("name") == output) return &block;
    return nullptr;
}

// Width 1920, height 1080, rate 60 and mode 72 give "lxqt 1920x1080 60 72". The values stay text
// as read, and a missing key leaves its place empty.
std::optional<std::string> lxqtRealMark(const LxqtFile& file, const std::string& output) {
    const auto* block = lxqtBlock(file, output);
    if (!block) return std::nullopt;
    auto v = [&](const char* key) { return block->count(key) ? block->at(key) : std::string(); };
    return "lxqt " + v("currentModeWidth") + "x" + v("currentModeHeight") + " " + v("currentModeRate") + " " +
           v("currentMode");
}

std::string checkLxqt(std::string_view text, const OutputChange& change) {
    const winuser::FileEdit e = winuser::editLxqtSettings(text, change);
    if (!e.why.empty()) return {};
    const LxqtFile before = readLxqt(text);
    if (!before.error.empty()) return "valid to us, but " + before.error;
    std::set<std::string> names;
    // A block without a name counts as named "", so two nameless blocks are reported as well.
    for (const auto& block : before.blocks)
        if (!names.insert(block.count("name") ? block.at("name") : "").second)
            return "valid to us, but the loader reads an output twice";
    QStringList numbers;
    // A size of 2 asks for exactly the groups "1" and "2"; a leftover "3" or a missing "2" is
    // reported.
    for (std::size_t i = 1; i <= before.blocks.size(); ++i) numbers << QString::number(i);
    QStringList groups = before.arrayGroups;
    // Both lists are sorted as text, which puts "10" before "2" in each, so the comparison still
    // holds beyond nine blocks.
    groups.sort();
    numbers.sort();
    if (groups != numbers) return "valid to us, but the blocks are not those the count names";
    if (lxqtRealMark(before, change.output) != winuser::lxqtSettingsMark(text, change.output))
        return "we read another mode for the output than the loader reads";
    if (!e.concerned) return {};
    const LxqtFile after = readLxqt(e.text);
    if (!after.error.empty()) return "rewritten, " + after.error;
    const auto* block = lxqtBlock(after, change.output);
    // The rate is compared as a number, so "60" and "60.000" both pass here. The mark compared
    // next holds it as text.
    if (!block || block->at("currentMode") != std::to_string(change.modeId) ||
        block->at("currentModeWidth") != std::to_string(change.width) ||
        block->at("currentModeHeight") != std::to_string(change.height) ||
        std::strtof(block->at("currentModeRate").c_str(), nullptr) != float(change.refresh))
        return "rewritten, the loader does not read the change's mode for the output";
    if (lxqtRealMark(after, change.output) != e.mark)
        return "rewritten, the loader reads another mode than our mark";
    // Only the output's four mode keys changed.
    std::set<std::string> changed;
    // Collects the keys whose value differs or that are gone; the loop after it adds the new ones.
    for (const auto& [key, value] : before.values)
        if (!after.values.count(key) || after.values.at(key) != value) changed.insert(key);
    for (const auto& [key, value] : after.values)
        if (!before.values.count(key)) changed.insert(key);
    for (const std::string& key : changed) {
        const std::string last = key.substr(key.rfind('/') + 1);
        // The names alone would also let these keys pass in another output's block. One block has
        // only four of them, so a fifth change means that more than one block was touched.
        if (changed.size() > 4 || !key.starts_with("currentConfig/settings/") ||
            (last != "currentMode" && last != "currentModeWidth" && last != "currentModeHeight" &&
             last != "currentModeRate"))
            return "rewritten, " + key + " changed too";
    }
    return {};
}

// ---- MATE: mate-rr-config's reader, on GMarkup (no flags): the stack of elements, and the text of
// each value of an output of a configuration of <monitors>.

struct MateOutput {
    std::string name;
    // Set by mateText once a vendor, product or serial element brings text. mateEntry ignores
    // outputs where it stays false.
    bool connected = false;
    std::map<std::string, std::string> values;
};
using MateConfiguration = std::vector<MateOutput>;

struct MateParser {
    // The open elements from the root inwards, which is how mateText knows where a text belongs.
    std::vector<std::string> stack;
    std::vector<MateConfiguration> configurations;
    bool inConfiguration = false, inOutput = false;
    // Stays 0 when <monitors> has no version, and mateText takes values for version 1 only.
    int version = 0;
};

void mateStart(GMarkupParseContext*, const gchar* name, const gchar** names, const gchar** values,
               gpointer data, GError**) {
    auto* p = static_cast<MateParser*>(data);
    const std::string element = name;
    if (element == "output" && p->inConfiguration) {
        p->configurations.back().emplace_back();
        p->inOutput = true;
        // The name an output keeps when it has no name attribute.
        p->configurations.back().back().name = "default";
        for (int i = 0; names[i]; ++i)
            if (std::string(names[i]) == "name") {
                p->configurations.back().back().name = values[i];
                break;
            }
    } else if (element == "configuration") {
        p->configurations.emplace_back();
        p->inConfiguration = true;
    } else if (element == "monitors") {
        for (int i = 0; names[i]; ++i)
            if (std::string(names[i]) == "version") {
                // Base 0 accepts C notation, so "0x1" is version 1 too.
                p->version = int(std::strtol(values[i], nullptr, 0));
                break;
            }
    }
    // Unknown elements are pushed as well, because mateEnd pops once for whatever element closes.
    p->stack.push_back(element);
}

void mateEnd(GMarkupParseContext*, const gchar* name, gpointer data, GError**) {
    auto* p = static_cast<MateParser*>(data);
    if (std::string(name) == "output") p->inOutput = false;
    if (std::string(name) == "configuration") p->inConfiguration = false;
    p->stack.pop_back();
}

void mateText(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto* p = static_cast<MateParser*>(data);
    const std::size_t n = p->stack.size();
    // Only text exactly four deep counts, such as that of monitors, configuration, output, width.
    // The white space between elements arrives here too and is dropped by this depth test.
    if (p->version != 1 || n != 4 || p->stack[0] != "monitors" || p->stack[1] != "configuration" ||
        p->stack[2] != "output" || !p->inOutput)
        return;
    MateOutput& o = p->configurations.back().back();
    const std::string& value = p->stack[3];
    if (value == "vendor" || value == "product" || value == "serial") o.connected = true;
    // The text comes with a length and need not end in a zero byte. A value element that appears
    // twice keeps its last text.
    o.values[value] = std::string(text, length);
}

struct MateFile {
    std::string error;
    // After an error this still holds what was read up to that point, so error has to be looked at
    // first.
    std::vector<MateConfiguration> configurations;
};

MateFile readMate(std::string_view text) {
    MateFile result;
    MateParser parser;
    // The context keeps pointers to callbacks and parser, so both must live until it is freed.
    GMarkupParser callbacks = {mateStart, mateEnd, mateText, nullptr, nullptr};
    GMarkupParseContext* context =
        g_markup_parse_context_new(&callbacks, GMarkupParseFlags(0), &parser, nullptr);
    GError* error = nullptr;
    // end_parse finds a document that stops inside an element. It is not called once parse has
    // failed, since error is already set then.
    if (!g_markup_parse_context_parse(context, text.data(), gssize(text.size()), &error) ||
        !g_markup_parse_context_end_parse(context, &error))
        result.error = std::string("GMarkup refuses it: ") + error->message;
    if (error) g_error_free(error);
    g_markup_parse_context_free(context);
    result.configurations = std::move(parser.configurations);
    return result;
}

// The output's entry in the configuration our reader picks (the one of exactly the connected outputs).
const MateOutput* mateEntry(const MateFile& file, const OutputChange& change) {
    std::vector<std::string> wanted = change.connected;
    std::sort(wanted.begin(), wanted.end());
    // The first matching configuration wins, and the pointer returned leads into file.
    for (const MateConfiguration& c : file.configurations) {
        std::vector<std::string> names;
        const MateOutput* entry = nullptr;
        for (const MateOutput& o : c)
            if (o.connected) {
                names.push_back(o.name);
                if (o.name == change.output) entry = &o;
            }
        // Sorting makes the match independent of order: with HDMI-1 and VGA-1 connected, a
        // configuration listing VGA-1 before HDMI-1 fits, while one with VGA-1 alone does not.
        std::sort(names.begin(), names.end());
        // With no connected outputs given, the first configuration that has the output as
        // connected is taken.
        if (entry && (wanted.empty() || names == wanted)) return entry;
    }
    return nullptr;
}

std::optional<std::string> mateRealMark(const MateFile& file, const OutputChange& change) {
    const MateOutput* o = mateEntry(file, change);
    if (!o) return std::nullopt;
    // A missing value shows as "-": width 1920 and height 1080 without a rate give "mate 1920x1080
    // -".
    auto v = [&](const char* key) { return o->values.count(key) ? o->values.at(key) : std::string("-"); };
    return "mate " + v("width") + "x" + v("height") + " " + v("rate");
}

std::string checkMate(std::string_view text, const OutputChange& change) {
    const winuser::FileEdit e = winuser::editMateMonitors(text, change);
    if (!e.why.empty()) return {};
    const MateFile before = readMate(text);
    if (!before.error.empty()) return "valid to us, but " + before.error;
    // Unlike mateEntry, this also counts outputs that are not connected. Two nameless outputs in
    // one configuration collide as well, both being called "default".
    for (const MateConfiguration& c : before.configurations) {
        std::set<std::string> names;
        for (const MateOutput& o : c)
            if (!names.insert(o.name).second)
                return "valid to us, but MATE reads output " + o.name + " twice";
    }
    // Needed only as an argument of mateMonitorsMark; the comparison looks at the mark alone.
    std::string why;
    if (mateRealMark(before, change) != winuser::mateMonitorsMark(text, change.output, change.connected, why))
        return "we read another mode for the output than MATE reads";
    if (!e.concerned) return {};
    const MateFile after = readMate(e.text);
    if (!after.error.empty()) return "rewritten, " + after.error;
    const MateOutput* o = mateEntry(after, change);
    char rate[32];
    // The file is expected to hold whole hertz: a change to 59.94 must appear as "60".
    std::snprintf(rate, sizeof rate, "%ld", std::lround(change.refresh));
    if (!o || o->values.at("width") != std::to_string(change.width) ||
        o->values.at("height") != std::to_string(change.height) || o->values.at("rate") != rate)
        return "rewritten, MATE does not read the change's mode for the output";
    if (mateRealMark(after, change) != e.mark) return "rewritten, MATE reads another mode than our mark";
    // Everything but that entry's values is as it was.
    if (after.configurations.size() != before.configurations.size())
        return "rewritten, the configurations changed";
    // The entry is recognised below by its address, not by its name, so the same output in another
    // configuration is still compared. If it is null, no output is skipped.
    const MateOutput* was = mateEntry(before, change);
    for (std::size_t c = 0; c < after.configurations.size(); ++c) {
        // Outputs are paired by position, so the counts must agree before the index is used on
        // both sides.
        if (after.configurations[c].size() != before.configurations[c].size())
            return "rewritten, a configuration's outputs changed";
        for (std::size_t k = 0; k < after.configurations[c].size(); ++k) {
            const MateOutput& a = after.configurations[c][k];
            const MateOutput& b = before.configurations[c][k];
            if (&b == was) continue;
            if (a.name != b.name || a.values != b.values)
                return "rewritten, output " + a.name + " changed too";
        }
    }
    return {};
}

}  // namespace

winuser::FileEdit edit(Format format, std::string_view text, const OutputChange& change) {
    // There is no default case, so that a compiler warning about unhandled enumerators can point
    // here when a Format is added.
    switch (format) {
        case Format::Lxde:
            return winuser::editLxdeEntry(text, change);
        case Format::Lxqt:
            return winuser::editLxqtSettings(text, change);
        case Format::Mate:
            return winuser::editMateMonitors(text, change);
    }
    return {};
}

std::string agreeWithRealReader(Format format, std::string_view text, const OutputChange& change) {
    switch (format) {
        case Format::Lxde:
            return checkLxde(text, change);
        case Format::Lxqt:
            return checkLxqt(text, change);
        case Format::Mate:
            return checkMate(text, change);
    }
    // An empty string means agreement to the caller, so a new Format needs its own case above, or
    // its files would pass unchecked.
    return {};
}

}  // namespace real_readers
